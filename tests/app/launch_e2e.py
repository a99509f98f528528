#!/usr/bin/env python3
"""A newcomer's check of velto on a throw-away profile, under a real X server (run it through
`xvfb-run -a`):

1. velto notes.md on a fresh profile opens the library window with the welcome document and an
   external-folders window with notes.md;
2. a second `velto other.md` exits 0 and other.md becomes a tab of the running velto;
3. SIGTERM saves the windows and tabs, and a relaunch restores them.

The windows and their tabs are read from the launch trace (VELTO_STARTUP_TRACE).

    launch_e2e.py PATH-TO-VELTO
"""
import os
import signal
import subprocess
import sys
import tempfile
import time


def wait_for(predicate, seconds, what):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def main():
    velto = sys.argv[1]
    home = tempfile.mkdtemp(prefix="velto-e2e-")
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    trace = os.path.join(home, "trace")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb", QTWEBENGINE_DISABLE_SANDBOX="1",
               VELTO_STARTUP_TRACE=trace)
    env.pop("VELTO_EXIT_AFTER_FIRST_PAINT", None)
    for name, text in (("notes.md", "# Notes\n"), ("other.md", "# Other\n")):
        with open(os.path.join(home, name), "w") as f:
            f.write(text)

    def lines():
        try:
            with open(trace) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def start(*args):
        return subprocess.Popen([velto, *args], cwd=home, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def stop(process):
        process.send_signal(signal.SIGTERM)
        assert process.wait(60) == 0, "velto did not quit cleanly on SIGTERM"

    first = start("notes.md")
    wait_for(lambda: any(l.startswith("mainWindow") for l in lines()), 60, "the main window")
    time.sleep(3)  # the file reaches its window 1.1 s after the window opened
    second = start("other.md")
    assert second.wait(30) == 0, "the second velto did not exit 0"
    time.sleep(2)
    stop(first)
    saved = [l for l in lines() if l.startswith("saved ")]
    lib = [l for l in saved if l.startswith("saved lib")]
    ext = [l for l in saved if l.startswith("saved ext")]
    assert len(lib) == 1 and lib[0] != "saved lib []", "no library window with the welcome document: %s" % saved
    assert len(ext) == 1 and "notes.md" in ext[0] and "other.md" in ext[0], "notes.md and other.md not tabs: %s" % saved

    mark = len(lines())
    again = start()
    wait_for(lambda: any(l.startswith("mainWindow") for l in lines()[mark:]), 60, "the relaunch")
    restored = [l for l in lines()[mark:] if l.startswith("restored ")]
    stop(again)
    assert sorted(r.replace("restored", "saved", 1) for r in restored) == sorted(saved), \
        "restored %s, saved %s" % (restored, saved)
    print("launch e2e: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
