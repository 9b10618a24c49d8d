#!/usr/bin/python3
"""Key to pixels: how long from a key typed in the live view's page to the changed pixels on its canvas.

Types keys into the page in Debian's chromium (headless, through python3-selenium) and times, inside the page,
from the key's keydown event to the first canvas drawing after it. The program on the other side must redraw
on each key:

  bench/live_view/key_to_pixels.py --driver build/bin/live_view_driver
      the stand-in program of the tests, which fills a block of the screen on each key (--echo-keys)
  bench/live_view/key_to_pixels.py --oplrun build/bin/oplrun PROGRAM.opl [OPTIONS...]
      an OPL program run with oplrun --screen, one that redraws on each key GET returns

Prints the median, the 90th percentile and the largest of the delays, and as their peer in the same run the
input's own round trip: from the keydown event to the answer of the page's post of the key to the server.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

WATCH = """
const context = document.getElementById('screen').getContext('2d');
const draw = context.putImageData;
window.keyDelays = [];
window.postDelays = [];
let typed = null;
let posted = null;
window.addEventListener('keydown', () => { typed = posted = performance.now(); }, true);
const post = window.fetch;
window.fetch = function (resource, init) {
  const answer = post.apply(this, arguments);
  if (String(resource).startsWith('/input') && posted !== null) {
    const since = posted;
    posted = null;
    answer.then(() => window.postDelays.push(performance.now() - since));
  }
  return answer;
};
context.putImageData = function () {
  draw.apply(this, arguments);
  if (typed !== null) { window.keyDelays.push(performance.now() - typed); typed = null; }
};
"""


def start_program(arguments):
    if arguments.driver:
        process = subprocess.Popen([arguments.driver, '--screen', '--size', '640x240', '--echo-keys'],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = process.stdout.readline()
        return process, line.split()[1]
    process = subprocess.Popen([arguments.oplrun, '--screen', *arguments.program], stdin=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    for line in process.stderr:
        if line.startswith('oplrun: the screen is at '):
            return process, line.split()[-1]
    raise SystemExit('oplrun printed no page address')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument('--driver', help='build/bin/live_view_driver')
    group.add_argument('--oplrun', help='build/bin/oplrun, followed by the program and its options')
    parser.add_argument('--keys', type=int, default=60, help='how many keys to type (default 60)')
    parser.add_argument('program', nargs='*')
    arguments = parser.parse_args()

    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains

    process, url = start_program(arguments)
    profile = tempfile.mkdtemp(prefix='key-to-pixels-')
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which('chromium') or shutil.which('chromium-browser')
    for flag in ['--headless=new', '--disable-gpu', '--window-size=1000,600', f'--user-data-dir={profile}']:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    browser = webdriver.Chrome(service=Service(shutil.which('chromedriver')), options=options)
    try:
        browser.get(url)
        deadline = time.monotonic() + 15
        while browser.execute_script('return window.trailmark && trailmark.status') != 'connected':
            if time.monotonic() > deadline:
                raise SystemExit('the page did not connect')
            time.sleep(0.01)
        browser.execute_script(WATCH)
        browser.execute_script('document.getElementById("screen").focus()')
        for index in range(arguments.keys):
            ActionChains(browser).send_keys('abcdefghijklmnopqrstuvwxyz'[index % 26]).perform()
            deadline = time.monotonic() + 5
            while browser.execute_script('return keyDelays.length') <= index:
                if time.monotonic() > deadline:
                    raise SystemExit(f'key {index + 1} changed no pixels within 5 s')
                time.sleep(0.002)
        delays = sorted(browser.execute_script('return keyDelays'))
        posts = sorted(browser.execute_script('return postDelays'))
    finally:
        browser.quit()
        if process.stdin:
            process.stdin.close()
        process.terminate()
        process.wait()
        shutil.rmtree(profile, ignore_errors=True)
    p90 = delays[int(0.9 * (len(delays) - 1))]
    print(f'key to pixels over {len(delays)} keys: median {statistics.median(delays):.1f} ms, '
          f'90th percentile {p90:.1f} ms, largest {delays[-1]:.1f} ms')
    if posts:
        print(f'peer, the key posted and answered over {len(posts)} keys: median {statistics.median(posts):.1f} ms')


if __name__ == '__main__':
    sys.exit(main())
