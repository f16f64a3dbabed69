"""The window as assistive technology reads it from another process, through
oleacc (AccessibleObjectFromWindow, AccessibleChildren): every control's
name, role and state before a download, after a failed one and while one
runs. Wine's oleacc names a control by its window text and calls every
control a client area (Windows' proxies give each its kind); what the
window passes to the system beyond that (annotations, the live region's
events) is tested inside its process, in tests/ui."""

import os
import time

import expected
from checks import Checks
from download_cases import DESKTOP, _check_close, _close_and_wait_exit, _require_end, _texts
from driver import (ID_BEVEL1, ID_BTN_DOWNLOAD, ID_BTN_PROG_UPDATE, ID_LABEL1, ID_LABEL2, ID_LABEL3, ID_LABEL4,
                    ID_LABEL5, ID_LABEL6, ID_MEMO_BAT, ID_PANEL_DOWNLOAD_SIZE, ID_PROGRESS_BAR1, ID_RB_C_DRIVE,
                    ID_RB_D_DRIVE, ID_RB_DESKTOP)

STATE_UNAVAILABLE = 0x1
STATE_INVISIBLE = 0x8000
ROLE_CLIENT = 10  # what Wine's oleacc answers for every control
# Windows' own proxies: static text, radio button, push button, progress bar.
WINDOWS_ROLES = {ID_LABEL1: 41, ID_LABEL2: 41, ID_LABEL3: 41, ID_BEVEL1: 41, ID_LABEL4: 41, ID_LABEL5: 41,
                 ID_LABEL6: 41, ID_RB_DESKTOP: 45, ID_RB_C_DRIVE: 45, ID_RB_D_DRIVE: 45, ID_BTN_DOWNLOAD: 43,
                 ID_PANEL_DOWNLOAD_SIZE: 41, ID_PROGRESS_BAR1: 48}
HIDDEN = (ID_BTN_PROG_UPDATE, ID_MEMO_BAT)


def _named_by_design():
    """The names the visible controls carry whatever the download does."""
    names = {control_id: text for _, control_id, text, _, _, visible in expected.CONTROLS
             if visible and text is not None}
    names[ID_BEVEL1] = ""  # a line, nothing to read
    return names


def _check_window(fx, checks, read, when, status, button_available):
    fx.log(f"{when}: " + "; ".join(f"{i} {c['name']!r} role {c['role']} state {c['state']:#x}"
                                  for i, c in sorted(read.items())))
    named = _named_by_design()
    checks.equal(f"{when}: every control read", sorted(read), sorted(list(WINDOWS_ROLES) + list(HIDDEN)))
    for control_id, role in WINDOWS_ROLES.items():
        control = read.get(control_id, {})
        want = status if control_id == ID_PANEL_DOWNLOAD_SIZE else named[control_id]
        checks.equal(f"{when}: name of {control_id}", control.get("name"), want)
        checks.true(f"{when}: role of {control_id}", control.get("role") in (ROLE_CLIENT, role), str(control))
        checks.true(f"{when}: {control_id} visible to assistive technology",
                    not control.get("state", STATE_INVISIBLE) & STATE_INVISIBLE, str(control))
    for control_id in HIDDEN:
        checks.true(f"{when}: {control_id} invisible to assistive technology",
                    read.get(control_id, {}).get("state", 0) & STATE_INVISIBLE, str(read.get(control_id)))
    button = read.get(ID_BTN_DOWNLOAD, {})
    checks.equal(f"{when}: btn_download unavailable", bool(button.get("state", 0) & STATE_UNAVAILABLE),
                 not button_available)


def case_accessible_window(fx):
    """Before any download, after one that failed (a 404) and while one runs
    (a slow server): names, roles and states as oleacc reads them; the
    button is unavailable while downloading, the hidden controls invisible,
    and the panel is named by the status."""
    fx.redirect_desktop(*DESKTOP)
    fx.serve(limit_rate="20480")
    fx.start_program()
    checks = Checks()
    _check_window(fx, checks, fx.driver.accessible(), "before", "", True)

    trace = fx.trace(40, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_ERROR], until_enabled=True)
    _require_end(trace, expected.STATUS_ERROR, fx)
    _check_window(fx, checks, fx.driver.accessible(), "after a failure", expected.STATUS_ERROR, True)

    size = os.path.getsize(fx.publish(fx.demo_package))
    trace = fx.trace(30, click=ID_BTN_DOWNLOAD, until=[expected.status_size(size)])
    _require_end(trace, expected.status_size(size), fx)
    _check_window(fx, checks, fx.driver.accessible(), "while downloading", expected.status_size(size), False)
    fx.log(f"texts: {_texts(trace)}")
    _check_close(checks, _close_and_wait_exit(fx))
    checks.done()


CASES = {"accessible_window": case_accessible_window}
