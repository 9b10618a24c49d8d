#!/usr/bin/python3
"""The live view's page in a real browser: Debian's chromium, headless, driven through python3-selenium.

The stand-in program live_view_driver serves a screen of its own, publishes what the test tells it to draw and
prints every event it takes. Checked here: the page's canvas equals the published screen pixel for pixel
(whole, partial and resized screens), keys typed and clicks in the page arrive with the handheld's codes,
modifiers and screen positions, a second viewer, a stalled viewer, the token and Host rules, and scripted
keys. One browser session serves every case.

Skipped (exit status 77, with the reason) only when chromium itself is not installed.
"""

import base64
import http.client
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.parse

from browser_cases import CANVAS_PIXELS, chromium, parser, run, wait_for


class Driver:
    """The stand-in program, its commands and the events it prints."""

    def __init__(self, path, *arguments):
        self.process = subprocess.Popen([path, *arguments], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)
        self.answers = queue.Queue()
        self.events = []
        self.events_lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        first = self.answers.get(timeout=30)
        assert first.startswith('url '), first
        self.url = first[4:]

    def _read(self):
        for line in self.process.stdout:
            line = line.rstrip('\n')
            if line.startswith('event '):
                with self.events_lock:
                    self.events.append(line.split()[1:])
            else:
                self.answers.put(line)

    def command(self, text):
        self.process.stdin.write(text + '\n')
        self.process.stdin.flush()
        answer = self.answers.get(timeout=60)
        assert answer.startswith('ok'), f'{text}: {answer}'
        return answer.split()[1:]

    def serial(self):
        return int(self.command('serial')[1])

    def stats(self):
        return dict(item.split('=') for item in self.command('stats')[1:])

    def taken(self, kind=None):
        with self.events_lock:
            return [e for e in self.events if kind is None or e[0] == kind]

    def forget_events(self):
        with self.events_lock:
            self.events.clear()

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write('quit\n')
                self.process.stdin.flush()
            except BrokenPipeError:
                pass
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


class Session:
    def __init__(self, arguments):
        self.arguments = arguments
        self.work = tempfile.mkdtemp(prefix='live-view-test-')
        # A name that resolves to loopback, as a rebinding attacker's would.
        self.browser = chromium(arguments, self.work, '1000,800', '--host-resolver-rules=MAP rebound.test 127.0.0.1')
        self.driver = Driver(arguments.driver, '--screen', '--size', '320x240')

    def close(self):
        try:
            self.browser.quit()
        finally:
            status = self.driver.close()
            shutil.rmtree(self.work, ignore_errors=True)
        assert status == 0, f'live_view_driver exited with status {status}'

    def view(self, name):
        return self.browser.execute_script('return window.trailmark ? window.trailmark[arguments[0]] : null', name)

    def open(self, url):
        self.browser.get(url)
        wait_for(lambda: self.view('status') == 'connected', 'the page to connect')

    def expect_canvas_equals_screen(self, driver=None):
        driver = driver or self.driver
        serial = driver.serial()
        wait_for(lambda: (self.view('serial') or 0) >= serial, f'frame {serial} on the page')
        dump = os.path.join(self.work, 'screen.rgba')
        driver.command(f'dump {dump}')
        with open(dump, 'rb') as file:
            expected = file.read()
        width, height, pixels = self.browser.execute_script(CANVAS_PIXELS)
        shown = base64.b64decode(pixels)
        assert width * height * 4 == len(expected), f'canvas {width} x {height}, screen of {len(expected) // 4} pixels'
        if shown != expected:
            first = next(i for i in range(len(shown)) if shown[i] != expected[i]) // 4
            wrong = sum(shown[i:i + 4] != expected[i:i + 4] for i in range(0, len(shown), 4))
            raise AssertionError(f'{wrong} pixels differ, the first at ({first % width}, {first // width}): '
                                 f'{tuple(shown[4 * first:4 * first + 3])} shown, '
                                 f'{tuple(expected[4 * first:4 * first + 3])} published')

    def canvas_offset(self, x, y):
        """The offset from the canvas's centre (where selenium puts the pointer) of screen pixel (x, y)."""
        box = self.browser.execute_script(
            'const c = document.getElementById("screen"); const b = c.getBoundingClientRect();'
            'return [b.width, b.height, c.width, c.height];')
        scale_x, scale_y = box[0] / box[2], box[1] / box[3]
        return round((x + 0.5) * scale_x - box[0] / 2), round((y + 0.5) * scale_y - box[1] / 2)


def expect_events(driver, expected, what):
    def arrived():
        taken = [e[:-1] for e in driver.taken()]
        return taken if taken[:len(expected)] == expected else None
    try:
        wait_for(lambda: len(driver.taken()) >= len(expected) and arrived(), what, limit=10)
    except AssertionError:
        raise AssertionError(f'{what}: expected {expected}, took {[e[:-1] for e in driver.taken()]}')


# The cases, in order: each leaves the first tab showing the first driver's screen.

def case_whole_partial_and_resized_screens(s):
    s.open(s.driver.url + '?scale=2')
    assert s.view('scale') == 2
    s.expect_canvas_equals_screen()
    for command in ['fill 10 10 100 60 1f77b4', 'fill 0 0 1 1 000000', 'fill 319 239 320 240 ff0000',
                    'fill 150 100 151 200 2ca02c', 'fill -20 -20 5 400 ffff00']:
        s.driver.command(command)
    s.expect_canvas_equals_screen()
    s.driver.command('pattern 7')
    s.expect_canvas_equals_screen()
    s.driver.command('resize 200 100')
    s.driver.command('fill 50 50 60 60 9467bd')
    s.expect_canvas_equals_screen()
    s.driver.command('resize 320 240')
    s.driver.command('pattern 8')
    s.expect_canvas_equals_screen()


def case_keys_arrive_with_their_codes_and_modifiers(s):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    s.browser.execute_script('document.getElementById("screen").focus()')
    s.driver.forget_events()
    actions = ActionChains(s.browser)
    actions.send_keys('a').send_keys('B')
    actions.key_down(Keys.CONTROL).send_keys('s').key_up(Keys.CONTROL)
    actions.send_keys(Keys.ARROW_UP).send_keys(Keys.ENTER).send_keys(Keys.BACKSPACE).send_keys(Keys.ESCAPE)
    actions.key_down(Keys.ALT).send_keys('x').key_up(Keys.ALT)
    actions.perform()
    presses = [('97', '65', '0'), ('66', '66', '2'), ('19', '83', '4'), ('4105', '4105', '0'), ('13', '13', '0'),
               ('8', '8', '0'), ('27', '27', '0'), ('120', '88', '8')]
    expected = []
    for code, scan, modifiers in presses:
        expected += [['keydown', code, scan, modifiers, '0'], ['key', code, scan, modifiers, '0'],
                     ['keyup', code, scan, modifiers, '0']]
    expect_events(s.driver, expected, 'the typed keys')


def case_clicks_and_drags_arrive_with_the_screen_position(s):
    from selenium.webdriver.common.action_chains import ActionChains
    s.driver.forget_events()
    canvas = s.browser.find_element('id', 'screen')
    x, y = s.canvas_offset(37, 21)
    ActionChains(s.browser).move_to_element_with_offset(canvas, x, y).click().perform()
    expect_events(s.driver, [['pointer', 'down', '37', '21', '0'], ['pointer', 'up', '37', '21', '0']], 'a click')
    s.driver.forget_events()
    x, y = s.canvas_offset(300, 230)
    actions = ActionChains(s.browser).move_to_element_with_offset(canvas, *s.canvas_offset(10, 200)).click_and_hold()
    actions.move_to_element_with_offset(canvas, x, y).release().perform()
    wait_for(lambda: s.driver.taken() and s.driver.taken()[-1][:2] == ['pointer', 'up'], 'the end of the drag')
    taken = [e[:-1] for e in s.driver.taken()]
    assert taken[0] == ['pointer', 'down', '10', '200', '0'], taken
    assert ['pointer', 'drag', '300', '230', '0'] in taken, taken
    assert taken[-1] == ['pointer', 'up', '300', '230', '0'], taken


def case_a_second_viewer_sees_the_whole_screen_at_once(s):
    served = int(s.driver.stats()['served'])
    s.driver.forget_events()
    s.driver.command('fill 40 40 200 120 d62728')
    first = s.browser.current_window_handle
    s.browser.switch_to.new_window('tab')
    s.open(s.driver.url)
    s.expect_canvas_equals_screen()
    stats = s.driver.stats()
    assert stats['viewers'] == '2' and int(stats['served']) == served + 1, stats
    assert s.driver.taken('foreground'), 'no foreground event for the second viewer'
    s.browser.switch_to.window(first)
    s.expect_canvas_equals_screen()


def case_a_stalled_viewer_gets_the_latest_screen_when_it_resumes(s):
    tabs = s.browser.window_handles
    s.browser.switch_to.window(tabs[1])
    s.browser.execute_script('trailmark.pause()')
    # The stalled viewer lets 120 whole screens go by; the first one keeps up.
    s.driver.command('burst 120')
    s.driver.command('pattern 99')
    s.browser.switch_to.window(tabs[0])
    s.expect_canvas_equals_screen()
    s.browser.switch_to.window(tabs[1])
    s.browser.execute_script('trailmark.resume()')
    s.expect_canvas_equals_screen()
    frames = s.view('frames')
    assert frames < 100, f'the stalled viewer drew {frames} frames: it should have skipped to the latest'
    s.browser.close()
    s.browser.switch_to.window(tabs[0])


def case_the_token_and_host_rules(s):
    port = urllib.parse.urlsplit(s.driver.url).port
    # A page elsewhere that rebinds its name to loopback is refused.
    s.browser.get(f'http://rebound.test:{port}/')
    body = s.browser.find_element('tag name', 'body').text
    assert 'Forbidden' in body, body
    connection = http.client.HTTPConnection('127.0.0.1', port, timeout=10)
    for headers, path in [({'Host': 'rebound.test'}, '/stream'),
                          ({'Host': f'127.0.0.1:{port}', 'Origin': 'http://elsewhere.test'}, '/stream')]:
        connection.request('GET', path, headers=headers)
        response = connection.getresponse()
        response.read()
        assert response.status == 403, (headers, response.status)
    connection.close()

    # On another address than loopback, the page needs the printed token.
    other = Driver(s.arguments.driver, '--screen', '0.0.0.0:0', '--size', '64x48')
    try:
        address = urllib.parse.urlsplit(other.url)
        assert address.query.startswith('token=') and len(address.query) == 6 + 32, other.url
        local = f'http://127.0.0.1:{address.port}/'
        s.browser.get(local)
        assert 'Forbidden' in s.browser.find_element('tag name', 'body').text
        s.browser.get(local + '?token=' + '0' * 32)
        assert 'Forbidden' in s.browser.find_element('tag name', 'body').text
        s.open(local + '?' + address.query)
        other.command('fill 5 5 20 20 17becf')
        s.expect_canvas_equals_screen(other)
        s.browser.find_element('id', 'screen').click()
        wait_for(lambda: other.taken('pointer'), 'a click through the token page')
    finally:
        assert other.close() == 0
    s.open(s.driver.url)


def case_scripted_keys(s):
    keys = Driver(s.arguments.driver, '--keys', 'a{Wait 150}{Ctrl+S}{Enter}')
    try:
        expect_events(keys, [['keydown', '97', '65', '0', '0'], ['key', '97', '65', '0', '0'],
                             ['keyup', '97', '65', '0', '0'], ['keydown', '19', '83', '4', '0'],
                             ['key', '19', '83', '4', '0'], ['keyup', '19', '83', '4', '0'],
                             ['keydown', '13', '13', '0', '0'], ['key', '13', '13', '0', '0'],
                             ['keyup', '13', '13', '0', '0']], 'the scripted keys')
        taken = keys.taken()
        pause = int(taken[4][-1]) - int(taken[1][-1])
        assert pause >= 150_000, f'the keys came {pause} microseconds apart'
    finally:
        assert keys.close() == 0


def case_picture_of_the_page(s):
    if not s.arguments.screenshot:
        return
    s.driver.command('resize 640 240')
    s.driver.command(f'load {s.arguments.picture} 0 -150')
    s.open(s.driver.url + '?scale=1')
    s.expect_canvas_equals_screen()
    # The window's size without its frame: the page's header and the screen, nothing more (twice, since the
    # header's lines depend on the width).
    for _ in range(2):
        width, height = s.browser.execute_script(
            'const b = document.getElementById("screen").getBoundingClientRect();'
            'return [Math.ceil(b.right + window.scrollX + 12), Math.ceil(b.bottom + window.scrollY + 12)];')
        frame = s.browser.execute_script('return [window.outerWidth - window.innerWidth, '
                                         'window.outerHeight - window.innerHeight]')
        s.browser.set_window_size(width + frame[0], height + frame[1])
    s.browser.execute_script('window.scrollTo(0, 0)')
    s.browser.save_screenshot(s.arguments.screenshot)


CASES = [case_whole_partial_and_resized_screens, case_keys_arrive_with_their_codes_and_modifiers,
         case_clicks_and_drags_arrive_with_the_screen_position, case_a_second_viewer_sees_the_whole_screen_at_once,
         case_a_stalled_viewer_gets_the_latest_screen_when_it_resumes, case_the_token_and_host_rules,
         case_scripted_keys, case_picture_of_the_page]


def main():
    options = parser(__doc__.splitlines()[0])
    options.add_argument('--driver', required=True, help='build/bin/live_view_driver')
    options.add_argument('--picture', help='a PNG the page shows for the screenshot')
    options.add_argument('--screenshot', help='where to save a picture of the page')
    options.add_argument('cases', nargs='*', help='only the cases whose names contain one of these')
    arguments = options.parse_args()
    return run(arguments, Session, CASES, selected=arguments.cases)


if __name__ == '__main__':
    sys.exit(main())
