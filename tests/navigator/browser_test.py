#!/usr/bin/python3
"""The navigator in the page, as make run serves it: Debian's chromium, headless, through python3-selenium.

run-demo.sh drives the navigator on gpssim; the page is opened at the address it prints first. Checked here:
the position on the canvas is the pixel DatWgsToAll gives for the fix (through the view the navigator
printed for it, whose map the canvas shows), the map moves before the position reaches the edge, + shows the
map at 2:1, a tap on a waypoint makes it the goal, M adds a waypoint that is in the saved file, and Esc saves
everything (the saved picture is the page's last screen). Then the receiver's states: gpssim without a fix,
stopped and started again behind one link: the canvas shows "no fix" and "receiver lost" and recovers.

Skipped (exit status 77, with the reason) only when chromium itself is not installed. It leaves a picture of
the page (docs/images/navigator.png is one).
"""

import base64
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'live_view'))
from browser_cases import CANVAS_PIXELS, chromium, parser, read_png, run, wait_for  # noqa: E402

VIEW_W, VIEW_H = 800, 440  # the map window: the screen less the status bar
SCREEN_H = 480
RED = (220, 0, 0)  # the position's disc
NO_FIX = (255, 150, 0)  # the state's band across the top of the map
LOST = (200, 0, 0)

FIX_LINE = re.compile(r'^(\d\d):(\d\d):(\d\d) +\S+ +(-?[\d.]+) +(-?[\d.]+) +(-?[\d.]+) +(-?[\d.]+) +(-?\d+), *(-?\d+) '
                      r'+[\d.]+ +[\d.]+ @(-?\d+),(-?\d+) (-?\d+),(-?\d+) (\d+)/(\d+)$')


class Fix:
    def __init__(self, match):
        self.lat, self.lon = float(match[4]), float(match[5])
        self.x, self.y = int(match[8]), int(match[9])
        self.screen = (int(match[10]), int(match[11]))
        self.origin = (int(match[12]), int(match[13]))
        self.zoom = (int(match[14]), int(match[15]))


class Navigator:
    """run-demo.sh with the navigator; its standard output read as it comes."""

    def __init__(self, arguments, out, options):
        self.process = subprocess.Popen(
            [arguments.run_demo, arguments.build, '--out', out, *options], stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines, self.errors = [], []
        first = self.process.stdout.readline()
        assert first.startswith('Watch and steer the drive: http://127.0.0.1:'), \
            f'the first line is {first!r}: {self.process.stderr.read()}'
        self.url = first.split()[-1]
        threading.Thread(target=lambda: self.lines.extend(l.rstrip('\n') for l in self.process.stdout),
                         daemon=True).start()
        threading.Thread(target=lambda: self.errors.extend(self.process.stderr), daemon=True).start()

    def finish(self):
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        time.sleep(0.2)  # the readers take the last lines
        return self.process.returncode

    def fixes(self):
        return [Fix(m) for m in (FIX_LINE.match(l) for l in self.lines) if m]


class Receiver:
    """gpssim behind a link, so that it can be stopped and started again under the same name."""

    def __init__(self, gpssim, link, source):
        self.command = [gpssim, '--mode', 'nmea', '--link', link, '--path',
                        os.path.join(source, 'examples', 'maps', 'route.txt'), '--speed', '30', '--time-scale', '8',
                        '--quiet']
        self.process = None
        self.link = link

    def start(self, fix):
        self.process = subprocess.Popen(self.command + ['--fix', fix], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.process.stdout.readline()
        wait_for(lambda: os.path.exists(self.link), 'the receiver\'s link')

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=10)
        self.process = None


def map_pixels(arguments, work, positions):
    """DatWgsToAll's pixel of each (lat, lon) on the demo map, from oplrun with the datums library."""
    program = os.path.join(work, 'pixels.opl')
    lines = ['INCLUDE "datums.oxh"', 'INCLUDE "graph.oxh"', 'PROC main:',
             '  LOCAL name$(14), path$(14), w&, h&, tw&, th&, c1%, c2%, n%, datum$(255), grid$(255), conic$(255)',
             '  LOCAL xs&(4), ys&(4), firsts(4), seconds(4), i%, ul, uo, north, east, x&, y&',
             '  MapReadDefinition%:("M:\\map.map", ADDR(name$), ADDR(path$), w&, h&, tw&, th&, c1%, c2%, n%, '
             'ADDR(datum$), ADDR(grid$), ADDR(conic$), ADDR(xs&()), ADDR(ys&()), ADDR(firsts()), ADDR(seconds()))',
             '  DatSetDatum:(datum$)', '  DatSetGrid:(grid$)', '  i% = 1', '  WHILE i% <= 3',
             '    DatAddCalPoint:(xs&(i%), ys&(i%), firsts(i%), seconds(i%))', '    i% = i% + 1', '  ENDWH',
             '  DatCalibrate&:(c1%, c2%)']
    for lat, lon in positions:
        lines += [f'  DatWgsToAll:({lat!r}, {lon!r}, ul, uo, north, east, x&, y&)', '  PRINT x&, y&']
    lines.append('ENDP')
    with open(program, 'w') as file:
        file.write('\n'.join(lines) + '\n')
    run = subprocess.run([arguments.oplrun, '--drive', 'M=' + os.path.join(arguments.source, 'examples', 'maps',
                                                                           'prague'),
                          '--include-path', os.path.join(arguments.source, 'examples', 'include'), program],
                         capture_output=True, text=True, check=True)
    return [tuple(int(v) for v in line.split()) for line in run.stdout.splitlines()]


class Session:
    def __init__(self, arguments):
        self.arguments = arguments
        self.work = tempfile.mkdtemp(prefix='navigator-browser-test-')
        self.browser = chromium(arguments, self.work, '1000,700')
        _, _, self.map = read_png(os.path.join(arguments.source, 'examples', 'maps', 'prague.png'))
        self.navigator = None
        self.receiver = None

    def close(self):
        try:
            self.browser.quit()
        finally:
            for process in (self.navigator and self.navigator.process, self.receiver and self.receiver.process):
                if process and process.poll() is None:
                    process.kill()
                    process.wait()
            shutil.rmtree(self.work, ignore_errors=True)

    def open(self, url):
        self.browser.get(url + '?scale=1')
        wait_for(lambda: self.browser.execute_script('return window.trailmark && window.trailmark.status')
                 == 'connected', 'the page to connect')
        # Connected, the page may still show the canvas it starts with until the first frame has come.
        wait_for(lambda: self.browser.execute_script(
            'const c = document.getElementById("screen"); return [c.width, c.height]') == [VIEW_W, SCREEN_H],
            'the page to show the whole screen')
        self.browser.execute_script('document.getElementById("screen").focus()')

    def canvas(self):
        width, height, pixels = self.browser.execute_script(CANVAS_PIXELS)
        return width, height, base64.b64decode(pixels)

    def keys(self, *keys):
        from selenium.webdriver.common.action_chains import ActionChains
        actions = ActionChains(self.browser)
        for key in keys:
            actions.send_keys(key)
        actions.perform()

    def tap(self, x, y):
        from selenium.webdriver.common.action_chains import ActionChains
        box = self.browser.execute_script(
            'const c = document.getElementById("screen"); const b = c.getBoundingClientRect();'
            'return [b.width, b.height, c.width, c.height];')
        dx = round((x + 0.5) * box[0] / box[2] - box[0] / 2)
        dy = round((y + 0.5) * box[1] / box[3] - box[1] / 2)
        canvas = self.browser.find_element('id', 'screen')
        ActionChains(self.browser).move_to_element_with_offset(canvas, dx, dy).click().perform()

    def map_at(self, x, y):
        return tuple(self.map[4 * (y * 1600 + x):4 * (y * 1600 + x) + 3])


def pixel(canvas, x, y):
    width, _, data = canvas
    return tuple(data[4 * (y * width + x):4 * (y * width + x) + 3])


def position_on(canvas):
    """The centre of the position's red disc, or None."""
    width, height, data = canvas
    points = [(i // 4 % width, i // 4 // width) for i in range(0, 4 * width * VIEW_H, 4)
              if data[i] == RED[0] and data[i + 1] == RED[1] and data[i + 2] == RED[2]]
    if len(points) < 20:
        return None
    return (round(sum(p[0] for p in points) / len(points)), round(sum(p[1] for p in points) / len(points)))


def share_of_map(s, canvas, fix):
    """The share of sampled map-window pixels that are the demo map's at the fix's view."""
    (ox, oy), (num, den) = fix.origin, fix.zoom
    same = samples = 0
    for y in range(3, VIEW_H, 23):
        for x in range(3, VIEW_W, 27):
            mx, my = (x - ox) * den // num, (y - oy) * den // num
            if 0 <= mx < 1600 and 0 <= my < 1200:
                samples += 1
                same += pixel(canvas, x, y) == s.map_at(mx, my)
    return same / samples if samples > 100 else 0


def snapshots_until(s, count, condition=lambda canvas: True, limit=20):
    """Canvases taken as the drive goes, with the position on them, until `count` pass `condition`."""
    taken = []
    end = time.monotonic() + limit
    while len(taken) < count:
        assert time.monotonic() < end, f'{len(taken)} of {count} screens in {limit} s'
        canvas = s.canvas()
        at = position_on(canvas)
        if at and condition(canvas):
            taken.append((canvas, at))
        time.sleep(0.15)
    return taken


def matching_fix(s, at):
    """The fix whose screen position is `at` (the newest such)."""
    for fix in reversed(s.navigator.fixes()):
        if fix.screen == at:
            return fix
    return None


# The drive: each case takes the navigator one step further.

def case_the_position_is_the_fixs_pixel_and_the_map_moves_before_the_edge(s):
    s.navigator = Navigator(s.arguments, os.path.join(s.work, 'out'), ['--fixes', '0'])
    s.open(s.navigator.url)
    taken = snapshots_until(s, 12)
    time.sleep(0.5)
    fixes = []
    for canvas, at in taken:
        fix = wait_for(lambda: matching_fix(s, at), f'a fix shown at {at}', limit=5)
        assert share_of_map(s, canvas, fix) >= 0.8, f'the canvas is not the map at {fix.origin} {fix.zoom}'
        assert VIEW_W // 4 - 40 <= at[0] < VIEW_W * 3 // 4 + 40 and VIEW_H // 4 - 40 <= at[1] < VIEW_H * 3 // 4 + 40, at
        fixes.append(fix)
    for fix, (x, y) in zip(fixes, map_pixels(s.arguments, s.work, [(f.lat, f.lon) for f in fixes])):
        assert (fix.x, fix.y) == (x, y), f'the navigator placed {fix.lat}, {fix.lon} at {fix.x}, {fix.y}, ' \
                                         f'DatWgsToAll at {x}, {y}'
        assert fix.screen == (fix.origin[0] + x * fix.zoom[0] // fix.zoom[1],
                              fix.origin[1] + y * fix.zoom[0] // fix.zoom[1])
    # The map moved as the drive went on (some 6 pixels a fix at 1:1), and the position stayed inside.
    wait_for(lambda: len({f.origin for f in s.navigator.fixes()}) >= 2, 'the map to move', limit=30)


def case_a_tap_on_a_waypoint_makes_it_the_goal(s):
    # Lipovec (Lipove: a Garmin receiver keeps six characters of a name), the village ahead, once the map has moved far enough to show it.
    (mx, my), = map_pixels(s.arguments, s.work, [(50.076356, 14.406617)])

    def on_screen():
        fix = s.navigator.fixes()[-1]
        at = (fix.origin[0] + mx, fix.origin[1] + my)
        return at if 40 <= at[0] < VIEW_W - 40 and 40 <= at[1] < VIEW_H - 40 and fix.zoom == (1, 1) else None
    at = wait_for(on_screen, 'Lipovec on the screen', limit=20)
    s.tap(*at)
    wait_for(lambda: any(l.startswith('Goal: Lipove,') for l in s.navigator.lines), 'Lipovec to become the goal')
    # The picture for the README: the drive with its goal.
    time.sleep(0.5)
    if s.arguments.screenshot:
        s.browser.save_screenshot(s.arguments.screenshot)


def case_plus_shows_the_map_at_two_to_one(s):
    s.keys('+')
    wait_for(lambda: [f for f in s.navigator.fixes() if f.zoom == (2, 1)], 'a fix at 2:1', limit=10)
    time.sleep(0.3)
    canvas, at = snapshots_until(s, 1)[0]
    fix = wait_for(lambda: matching_fix(s, at), f'a fix shown at {at}', limit=5)
    assert fix.zoom == (2, 1), fix.zoom
    assert share_of_map(s, canvas, fix) >= 0.8, 'the canvas is not the map at 2:1'


def case_m_adds_a_waypoint_and_esc_saves_everything(s):
    from selenium.webdriver.common.keys import Keys
    s.keys('M', 'P', 'a', 'g', 'e', Keys.ENTER)
    wait_for(lambda: any(l.startswith('Marked Page at ') for l in s.navigator.lines), 'the mark')
    s.keys(Keys.ESCAPE)
    status = s.navigator.finish()
    assert status == 0, f'run-demo.sh ended with {status}: {"".join(s.navigator.errors)}'
    out = os.path.join(s.work, 'out')
    with open(os.path.join(out, 'waypoints.wpt'), encoding='latin-1') as file:
        assert any(line.split(',')[1] == 'Page' for line in file.read().splitlines()[4:]), 'Page is not saved'
    with open(os.path.join(out, 'track.plt')) as file:
        assert len(file.read().splitlines()) == 6 + len(s.navigator.fixes()), 'the track does not hold every fix'
    # The saved picture is what the page shows last, above the status bar.
    width, height, saved = read_png(os.path.join(out, 'navigate.png'))
    assert (width, height) == (VIEW_W, VIEW_H), (width, height)
    def shows_it():
        w, _, shown = s.canvas()
        return shown[:4 * w * VIEW_H] == saved
    wait_for(shows_it, 'the page to show the saved picture', limit=10)


def case_no_fix_and_a_lost_receiver_show_and_recover(s):
    from selenium.webdriver.common.keys import Keys
    link = os.path.join(s.work, 'receiver')
    s.receiver = Receiver(s.arguments.gpssim, link, s.arguments.source)
    s.receiver.start('none')
    s.navigator = Navigator(s.arguments, os.path.join(s.work, 'states'),
                            ['--protocol', 'nmea', '--port', link, '--fixes', '0', '--patience', '0'])
    s.open(s.navigator.url)
    band = (VIEW_W // 2, 12)
    wait_for(lambda: pixel(s.canvas(), *band) == NO_FIX, 'the no fix band')
    s.receiver.stop()
    wait_for(lambda: pixel(s.canvas(), *band) == LOST, 'the lost receiver band')
    s.receiver.start('3d')
    wait_for(lambda: pixel(s.canvas(), *band) not in (NO_FIX, LOST) and position_on(s.canvas()),
             'the position again')
    s.receiver.stop()
    wait_for(lambda: pixel(s.canvas(), *band) == LOST, 'the lost receiver band')
    s.receiver.start('3d')
    wait_for(lambda: pixel(s.canvas(), *band) not in (NO_FIX, LOST) and position_on(s.canvas()),
             'the position after the receiver came back')
    s.keys(Keys.ESCAPE)
    assert s.navigator.finish() == 0, ''.join(s.navigator.errors)
    s.receiver.stop()


CASES = [case_the_position_is_the_fixs_pixel_and_the_map_moves_before_the_edge,
         case_a_tap_on_a_waypoint_makes_it_the_goal, case_plus_shows_the_map_at_two_to_one,
         case_m_adds_a_waypoint_and_esc_saves_everything, case_no_fix_and_a_lost_receiver_show_and_recover]


def report(s):
    if s.navigator:
        print('navigator output:\n' + '\n'.join(s.navigator.lines[-40:]))
        print('errors:\n' + ''.join(s.navigator.errors[-20:]))


def main():
    options = parser(__doc__.splitlines()[0])
    options.add_argument('--run-demo', required=True, help='examples/demo/run-demo.sh')
    options.add_argument('--build', required=True, help='the build folder (its bin/ has oplrun and gpssim)')
    options.add_argument('--source', required=True, help='the source tree')
    options.add_argument('--screenshot', help='where to save a picture of the page')
    arguments = options.parse_args()
    arguments.oplrun = os.path.join(arguments.build, 'bin', 'oplrun')
    arguments.gpssim = os.path.join(arguments.build, 'bin', 'gpssim')
    # The later steps of the drive need the earlier ones.
    return run(arguments, Session, CASES, chained=True, on_failure=report)


if __name__ == '__main__':
    sys.exit(main())
