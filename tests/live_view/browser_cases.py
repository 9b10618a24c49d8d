"""What the page's browser tests share: Debian's chromium through python3-selenium, the canvas's pixels, PNG
reading, waiting, and the run of a test's cases in one browser session.

A test adds its own options to `parser()`, and hands `run()` its session class and cases: run() skips (exit
status 77, with the reason) only when chromium itself is not installed, and fails when chromium is there
without its driver or selenium.
"""

import argparse
import os
import shutil
import struct
import time
import traceback
import zlib

SKIPPED = 77

CANVAS_PIXELS = """
const canvas = document.getElementById('screen');
const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
let text = '';
for (let i = 0; i < data.length; i += 32768) text += String.fromCharCode.apply(null, data.subarray(i, i + 32768));
return [canvas.width, canvas.height, btoa(text)];
"""


def wait_for(condition, what, limit=15):
    """The first true value of condition(), tried every 10 ms for `limit` seconds."""
    end = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f'timed out waiting for {what}')
        time.sleep(0.01)


def chromium(arguments, work, window_size, *flags):
    """Headless chromium with a profile in `work` (--no-sandbox only as root)."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = arguments.chromium
    for flag in ['--headless=new', '--disable-gpu', f'--window-size={window_size}', '--force-device-scale-factor=1',
                 '--no-first-run', '--disable-extensions', f'--user-data-dir={work}/profile', *flags]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    return webdriver.Chrome(service=Service(arguments.chromedriver), options=options)


def read_png(path):
    """(width, height, RGBA bytes) of an 8-bit RGB or RGBA PNG, as Cairo writes them."""
    with open(path, 'rb') as file:
        data = file.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(f'{path}: not a PNG')
    at, chunks, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            chunks.append(body)
        elif kind == b'IEND':
            break
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f'{path}: depth {depth}, colour type {colour}, interlace {interlace}')
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b''.join(chunks))
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    pixels = bytearray()
    for line in rows:
        for x in range(width):
            pixels += line[x * channels:x * channels + 3] + b'\xff'
    return width, height, bytes(pixels)


def parser(description):
    """The options every browser test has: where chromium and its driver are."""
    result = argparse.ArgumentParser(description=description)
    result.add_argument('--chromium', default=shutil.which('chromium') or shutil.which('chromium-browser'))
    result.add_argument('--chromedriver', default=shutil.which('chromedriver'))
    return result


def run(arguments, make_session, cases, chained=False, selected=(), on_failure=None):
    """Runs the cases in one session and prints a line for each; the exit status.

    chained: the cases are steps of one run, so the first failure ends it. selected: only the cases whose
    names contain one of these. on_failure(session) tells more about a failure.
    """
    if not arguments.chromium:
        print('SKIPPED: chromium is not on PATH (Debian package chromium; make installs it)')
        return SKIPPED
    if not arguments.chromedriver:
        print('chromedriver is not on PATH, although chromium is: install Debian package chromium-driver')
        return 1
    session = make_session(arguments)
    passed = failed = 0
    try:
        for case in cases:
            if selected and not any(name in case.__name__ for name in selected):
                continue
            start = time.monotonic()
            try:
                case(session)
                passed += 1
                print(f'ok   {case.__name__} ({time.monotonic() - start:.2f} s)', flush=True)
            except Exception:
                failed += 1
                print(f'FAIL {case.__name__}', flush=True)
                traceback.print_exc()
                if on_failure:
                    on_failure(session)
                if chained:
                    break
    finally:
        session.close()
    print(f'{passed} passed, {failed} failed')
    return 1 if failed else 0
