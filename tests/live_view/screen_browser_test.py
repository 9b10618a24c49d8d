#!/usr/bin/python3
"""The screen of a real OPL program in the live view's page: Debian's chromium, headless, through python3-selenium.

oplrun --screen runs tests/live_view/programs/steps.opl, which draws in steps and saves window 1 after each;
checked here: the page's canvas equals window 1 (gSAVEBIT) pixel for pixel after drawing and after a batch drawn
with gUPDATE OFF, keys typed in the page reach GET with their codes and KMOD, windows that move and change rank
are shown as the screen composes them (the canvas equals oplrun's --screen-dump), and a click reaches
GETEVENT32 with the window under it and the position in that window. One browser session serves every case.

Skipped (exit status 77, with the reason) only when chromium itself is not installed.
"""

import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_cases import CANVAS_PIXELS, chromium, parser, read_png, run, wait_for  # noqa: E402


class Program:
    """oplrun --screen running steps.opl, with drive C: in a folder of its own."""

    def __init__(self, arguments, work):
        self.drive = os.path.join(work, 'c')
        os.makedirs(self.drive)
        self.dump = os.path.join(work, 'screen.png')
        program = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'programs', 'steps.opl')
        self.process = subprocess.Popen(
            [arguments.oplrun, '--screen', '--screen-dump', self.dump, '--drive', 'C=' + self.drive,
             '--include-path', arguments.include, program],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.errors = []
        for line in self.process.stderr:
            if line.startswith('oplrun: the screen is at '):
                self.url = line.split()[-1]
                break
            self.errors.append(line)
        else:
            raise AssertionError('oplrun printed no page address: ' + ''.join(self.errors))
        threading.Thread(target=lambda: self.errors.extend(self.process.stderr), daemon=True).start()

    def finish(self):
        try:
            out, _ = self.process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, _ = self.process.communicate()
        return self.process.returncode, out


class Session:
    def __init__(self, arguments):
        self.work = tempfile.mkdtemp(prefix='screen-browser-test-')
        self.browser = chromium(arguments, self.work, '1400,800')
        self.program = Program(arguments, self.work)

    def close(self):
        try:
            self.browser.quit()
        finally:
            if self.program.process.poll() is None:
                self.program.process.kill()
                self.program.process.wait()
            shutil.rmtree(self.work, ignore_errors=True)

    def view(self, name):
        return self.browser.execute_script('return window.trailmark ? window.trailmark[arguments[0]] : null', name)

    def canvas(self):
        width, height, pixels = self.browser.execute_script(CANVAS_PIXELS)
        return width, height, base64.b64decode(pixels)

    def expect_canvas_equals(self, png, what):
        """Waits until the file is written and the canvas shows it, then compares pixel for pixel."""
        def ready():
            try:
                return read_png(png)
            except (OSError, ValueError, zlib.error, struct.error, TypeError):
                return None
        expected = wait_for(ready, f'{png} to be written')
        shown = None
        end = time.monotonic() + 10
        while time.monotonic() < end:
            shown = self.canvas()
            if shown == expected:
                return
            time.sleep(0.05)
        width, height, pixels = shown
        assert (width, height) == expected[:2], f'{what}: canvas {width} x {height}, screen {expected[:2]}'
        wrong = [i // 4 for i in range(0, len(pixels), 4) if pixels[i:i + 4] != expected[2][i:i + 4]]
        first = wrong[0]
        raise AssertionError(f'{what}: {len(wrong)} pixels differ, the first at ({first % width}, {first // width}): '
                             f'{tuple(pixels[4 * first:4 * first + 3])} shown, '
                             f'{tuple(expected[2][4 * first:4 * first + 3])} on the screen')

    def pixel(self, x, y):
        return tuple(self.browser.execute_script(
            'return Array.from(document.getElementById("screen").getContext("2d")'
            '.getImageData(arguments[0], arguments[1], 1, 1).data.slice(0, 3))', x, y))

    def canvas_offset(self, x, y):
        box = self.browser.execute_script(
            'const c = document.getElementById("screen"); const b = c.getBoundingClientRect();'
            'return [b.width, b.height, c.width, c.height];')
        scale_x, scale_y = box[0] / box[2], box[1] / box[3]
        return round((x + 0.5) * scale_x - box[0] / 2), round((y + 0.5) * scale_y - box[1] / 2)


# The cases, in order: each takes the program one step further.

def case_the_canvas_equals_window_one_after_drawing(s):
    s.browser.get(s.program.url + '?scale=2')
    wait_for(lambda: s.view('status') == 'connected', 'the page to connect')
    s.expect_canvas_equals(os.path.join(s.program.drive, 'step1.png'), 'after drawing')


def case_a_key_reaches_get_and_a_batch_shows_at_gupdate(s):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    s.browser.execute_script('document.getElementById("screen").focus()')
    ActionChains(s.browser).send_keys('n').perform()
    s.expect_canvas_equals(os.path.join(s.program.drive, 'step2.png'), 'after a gUPDATE OFF batch')
    ActionChains(s.browser).key_down(Keys.SHIFT).send_keys('a').key_up(Keys.SHIFT).perform()


def case_windows_that_move_and_change_rank_and_a_click(s):
    from selenium.webdriver.common.action_chains import ActionChains
    # Window a% (green, in front after gORDER) ends at (420, 120); b% (gray) at (400, 100) behind it.
    wait_for(lambda: s.pixel(450, 150) == (0, 160, 0) and s.pixel(405, 105) == (68, 68, 68),
             'the windows in their last places')
    canvas = s.browser.find_element('id', 'screen')
    ActionChains(s.browser).move_to_element_with_offset(canvas, *s.canvas_offset(450, 150)).click().perform()
    status, out = s.program.finish()
    assert status == 0, f'oplrun exited with {status}: {"".join(s.program.errors)}'
    # 'n' is 110 without modifiers; Shift+a is 'A', 65, with the shift bit.
    lines = out.splitlines()
    assert lines[0] == 'keys 110 0 65 2', lines
    assert lines[1] == 'windows 2 3', lines
    assert lines[2] == 'pointer 2 30 30 450 150', lines
    wait_for(lambda: s.view('status') not in (None, 'connected'), 'the page to hear of the end', limit=10)
    s.expect_canvas_equals(s.program.dump, 'after the windows moved and changed rank')


CASES = [case_the_canvas_equals_window_one_after_drawing, case_a_key_reaches_get_and_a_batch_shows_at_gupdate,
         case_windows_that_move_and_change_rank_and_a_click]


def main():
    options = parser(__doc__.splitlines()[0])
    options.add_argument('--oplrun', required=True, help='build/bin/oplrun')
    options.add_argument('--include', required=True, help='examples/include')
    # The program's later steps need the earlier ones.
    return run(options.parse_args(), Session, CASES, chained=True)


if __name__ == '__main__':
    sys.exit(main())
