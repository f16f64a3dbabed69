"""The window as the user first sees it, and its keyboard behaviour."""

import expected
from checks import Checks
from driver import ID_BTN_DOWNLOAD, ID_RB_C_DRIVE, ID_RB_D_DRIVE, ID_RB_DESKTOP

WS_CAPTION = 0x00C00000
WS_SYSMENU = 0x00080000
WS_THICKFRAME = 0x00040000
WS_MINIMIZEBOX = 0x00020000
WS_MAXIMIZEBOX = 0x00010000
WS_EX_TOOLWINDOW = 0x00000080
SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE = 0xF000, 0xF020, 0xF030, 0xF060
FW_BOLD = 700


def _check_frame(dump, checks, dpi):
    checks.equal("window class", dump["class"], expected.WINDOW_CLASS)
    checks.equal("caption", dump["caption"], expected.WINDOW_CAPTION)
    checks.equal("client size", (dump["client_width"], dump["client_height"]),
                 (expected.scaled(expected.CLIENT_WIDTH, dpi), expected.scaled(expected.CLIENT_HEIGHT, dpi)))
    outer = dump["window_rect"]
    centre = (outer["left"] * 2 + outer["width"], outer["top"] * 2 + outer["height"])  # doubled: no rounding
    areas = {"screen": (0, 0, dump["screen_width"], dump["screen_height"]),
             "work area": (dump["work_area"]["left"], dump["work_area"]["top"],
                           dump["work_area"]["width"], dump["work_area"]["height"])}
    centred = any(abs(centre[0] - (l * 2 + w)) <= 2 and abs(centre[1] - (t * 2 + h)) <= 2
                  for l, t, w, h in areas.values())
    checks.true("window centred on the screen", centred, f"window {outer}, {areas}")
    style = dump["style"]
    checks.true("title bar (WS_CAPTION)", style & WS_CAPTION == WS_CAPTION)
    checks.true("system menu and close box (WS_SYSMENU)", style & WS_SYSMENU)
    checks.true("not resizable (no WS_THICKFRAME)", not style & WS_THICKFRAME)
    checks.true("no minimise box", not style & WS_MINIMIZEBOX)
    checks.true("no maximise box", not style & WS_MAXIMIZEBOX)
    checks.true("own taskbar button (unowned, not a tool window)",
                dump["owner"] == 0 and not dump["exstyle"] & WS_EX_TOOLWINDOW)
    checks.true("shown normally", dump["visible"] and not dump["iconic"] and not dump["zoomed"])


def _check_system_menu(probe, checks):
    menu = probe["system_menu"]
    if not isinstance(menu, list):
        checks.true("system menu readable", False, str(menu))
        return
    usable = {item["id"] for item in menu if not item["separator"] and not item["disabled"] and not item["grayed"]}
    for command, name in ((SC_SIZE, "Size"), (SC_MINIMIZE, "Minimize"), (SC_MAXIMIZE, "Maximize")):
        checks.true(f"system menu offers no {name}", command not in usable, str(menu))
    checks.true("system menu offers Close", SC_CLOSE in usable, str(menu))


def _check_font(name, probed, font, checks, dpi):
    have = probed.get("font") if probed else None
    if not isinstance(have, dict) or "error" in have:
        checks.true(f"{name} font readable", False, str(have))
        return
    face, height, bold = font
    checks.equal(f"{name} font face", have["face"], face)
    checks.equal(f"{name} font character height (negative LOGFONT height)", have["height"],
                 -expected.scaled(height, dpi))
    if bold:
        checks.true(f"{name} font bold", have["weight"] >= FW_BOLD, f"weight {have['weight']}")
    else:
        checks.true(f"{name} font not bold", have["weight"] < FW_BOLD, f"weight {have['weight']}")


def _check_colours(probe, checks):
    face = tuple(probe["button_face"])
    by_id = {c["id"]: c for c in probe["controls"]}
    for control_id, (text, back) in expected.COLOURS.items():
        colours = by_id.get(control_id, {}).get("colours")
        if not colours:
            checks.true(f"colours of {control_id} readable", False)
            continue
        checks.equal(f"text colour of {control_id}", tuple(colours["text"]), text)
        want_back = back or face
        checks.equal(f"background brush of {control_id}", tuple(colours["brush"] or ()), want_back)


def _check_controls(dump, probe, checks, dpi):
    by_id = {c["id"]: c for c in dump["controls"]}
    probed = {c["id"]: c for c in probe["controls"]}
    for name, control_id, text, rect, font, visible in expected.CONTROLS:
        control = by_id.get(control_id)
        if control is None:
            checks.true(f"{name} (id {control_id}) exists", False)
            continue
        if text is not None:
            checks.equal(f"{name} text", control["text"], text)
        checks.equal(f"{name} rect", tuple(control["rect"][k] for k in ("left", "top", "width", "height")),
                     tuple(expected.scaled(value, dpi) for value in rect))
        checks.equal(f"{name} visible", control["visible"], visible)
        if font is not None:
            _check_font(name, probed.get(control_id), font, checks, dpi)
    memo = by_id.get(1025)
    if memo is not None:
        lines = memo["text"].split("\r\n")
        if lines and lines[-1] == "":
            lines.pop()
        checks.equal("Memo_bat template lines", lines, expected.SCRIPT_TEMPLATE)
    for name, control_id, want in (("rb_desktop", ID_RB_DESKTOP, 1), ("rb_c_drive", ID_RB_C_DRIVE, 0),
                                   ("rb_d_drive", ID_RB_D_DRIVE, 0)):
        if control_id in by_id:
            checks.equal(f"{name} checked", by_id[control_id].get("checked"), want)
    if ID_BTN_DOWNLOAD in by_id:
        checks.equal("btn_download enabled", by_id[ID_BTN_DOWNLOAD]["enabled"], True)
    if 1024 in by_id:
        checks.equal("ProgressBar1 range and position", by_id[1024].get("progress"), {"low": 0, "high": 100, "pos": 0})
    for control_id, name in ((1022, "btn_prog_update"), (1023, "Panel_download_size"), (1024, "ProgressBar1"),
                             (1025, "Memo_bat")):
        if control_id in by_id:
            checks.equal(f"{name} takes no Tab stop", by_id[control_id]["tabstop"], False)


def room_for_text(control, measure, menu_check, dpi):
    """(width, height) that a control leaves for its text, as it draws it:
    a label and the panel their client area; a radio button the part right
    of its check glyph and the half-digit gap after it (the glyph is the
    larger of Windows' menu check mark and the 12 * dpi / 96 + 1 pixels that
    Wine draws); btn_download the part inside its 2-pixel frame right of the
    picture and the gap; another push button the part inside its frame."""
    width, height = control["client"]["width"], control["client"]["height"]
    kind = expected.TEXT_ROOM.get(control["id"])
    if kind == "radio":
        glyph = max(menu_check, 12 * dpi // 96 + 1)
        return width - glyph - measure["zero_width"] // 2, height
    if kind == "picture_button":
        picture = expected.scaled(expected.PICTURE_SIZE, dpi) + expected.scaled(expected.PICTURE_TEXT_GAP, dpi)
        return width - 2 * 2 - picture, height - 2 * 2
    if kind == "button":
        return width - 2 * 2, height - 2 * 2
    return width, height


def check_texts_fit(dump, probe, checks, dpi, ids=None):
    """Each control's text, measured with its own font inside the program
    (GetTextExtentPoint32W), fits the room the control gives it."""
    probed = {c["id"]: c for c in probe["controls"]}
    for control in dump["controls"]:
        control_id = control["id"]
        if control_id not in expected.TEXT_ROOM or (ids is not None and control_id not in ids):
            continue
        measure = probed.get(control_id, {}).get("text")
        if not isinstance(measure, dict):
            checks.true(f"text extent of {control_id} readable", False, str(probed.get(control_id)))
            continue
        extent = measure["text_extent"]
        room = room_for_text(control, measure, probe["menu_check"], dpi)
        checks.true(f"text of {control_id} ({control['text']!r}) fits at {dpi} DPI",
                    extent["cx"] <= room[0] and extent["cy"] <= room[1],
                    f"text {extent['cx']}x{extent['cy']}, room {room[0]}x{room[1]}")


def window_layout_at(dpi):
    def case(fx):
        """Caption, size, position, frame and system menu; every control's
        text, place, font, colours and first state, as the window opens with
        the display at `dpi`; every text fits its control."""
        fx.redirect_desktop("ユーザー 名", "デスク トップ")
        if dpi != expected.DESIGN_DPI:
            fx.set_display_dpi(dpi)
        fx.start_program()
        dump = fx.driver.dump()
        probe = fx.driver.call("probe", 20)
        fx.log(f"window rect {dump['window_rect']}, client origin ({dump['client_screen_left']}, "
               f"{dump['client_screen_top']}), screen {dump['screen_width']}x{dump['screen_height']}, "
               f"window DPI {probe['dpi']}")
        checks = Checks()
        checks.equal("the window's DPI", probe["dpi"], dpi)
        _check_frame(dump, checks, dpi)
        _check_system_menu(probe, checks)
        _check_controls(dump, probe, checks, dpi)
        check_texts_fit(dump, probe, checks, dpi)
        _check_colours(probe, checks)
        fx.screenshot("window_opened.png")
        checks.done()
    return case


def _alternates_between(ids, pair):
    return set(ids) == set(pair) and all(a != b for a, b in zip(ids, ids[1:]))


def case_tab_order(fx):
    """Tab moves only between btn_download and the selected radio button."""
    fx.redirect_desktop("ユーザー 名", "デスク トップ")
    fx.start_program()
    checks = Checks()
    ids = fx.driver.tab_order(6)
    fx.log(f"focus with rb_desktop selected: {ids}")
    checks.equal("first focus", ids[0], ID_BTN_DOWNLOAD)
    checks.true("Tab cycles btn_download <-> rb_desktop", _alternates_between(ids, (ID_BTN_DOWNLOAD, ID_RB_DESKTOP)),
                str(ids))
    for radio in (ID_RB_C_DRIVE, ID_RB_D_DRIVE):
        fx.driver.select(radio)
        ids = fx.driver.tab_order(5)
        fx.log(f"focus with {radio} selected: {ids}")
        checks.true(f"Tab cycles btn_download <-> {radio}", _alternates_between(ids, (ID_BTN_DOWNLOAD, radio)), str(ids))
    checks.done()


CASES = {
    "window_layout": window_layout_at(96),
    # 125 %, 150 % (what most Japanese notebooks ship with) and 200 %.
    "window_layout_120": window_layout_at(120),
    "window_layout_144": window_layout_at(144),
    "window_layout_192": window_layout_at(192),
    "tab_order": case_tab_order,
}
