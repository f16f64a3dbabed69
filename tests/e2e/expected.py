"""What the program must show and write, typed here from the product's
definition independently of the program's own tables."""

import re

WINDOW_CLASS = "Tfrm_download"
WINDOW_CAPTION = "プログラムのダウンロード\u3000"
CLIENT_WIDTH = 814
CLIENT_HEIGHT = 387

# The design's pixels are those of a display at 96 DPI (100 %); at another
# scale the window multiplies every design value by dpi / 96.
DESIGN_DPI = 96
# btn_download's picture and the gap between it and the text, design pixels.
PICTURE_SIZE = 19
PICTURE_TEXT_GAP = 4


def scaled(value, dpi):
    """A design value at `dpi`, rounded as Windows' MulDiv rounds (halves
    away from zero)."""
    magnitude = (abs(value) * dpi + DESIGN_DPI // 2) // DESIGN_DPI
    return magnitude if value >= 0 else -magnitude

MEIRYO = "メイリオ"

# Status texts of the panel.
STATUS_STARTED = "ダウンロード開始"
STATUS_RECONNECTING = "再接続しています…"
STATUS_CHECKING = "ファイルを確認しています…"
STATUS_DONE = "ダウンロード完了"
STATUS_ERROR = "\u00d7ダウンロードエラー"

# After a failure the status panel's tooltip (and accessible description):
# one short reason, a line break, and where the support log is.
LOG_HINT = "詳細: %LOCALAPPDATA%\\qiro_download\\qiro_download.log"
REASON_PROXY_UNREACHABLE = "プロキシに接続できませんでした。"
REASON_SIGNATURE = "ダウンロードしたファイルの署名を確認できませんでした。"
REASON_OLDER_RELEASE = "インストール済みの版より古いため更新しませんでした。"
REASON_CERTIFICATE = "サーバーの証明書を確認できませんでした。"


def reason_server_status(status):
    return f"サーバーがエラーを返しました（{status}）。"


def failure_tooltip(reason):
    return reason + "\r\n" + LOG_HINT


def status_size(size):
    return f"ファイルサイズ:{size} Byte"


def _rule(hyphens):
    return "echo " + "-" * hyphens


# The 17 lines of the update script template.
SCRIPT_TEMPLATE = [
    "echo off",
    "cls",
    _rule(71),
    "echo ★ダウンロードした圧縮プログラムを展開します。",
    "echo \u3000すでに起動している場合は終了してからENTERキーを押してください。",
    _rule(71),
    "pause",
    "exe",
    "copy",
    "del",
    "del qiro_plakor.exe",
    "cls",
    _rule(75),
    "echo 展開を完了しました。",
    "echo 展開先の qiro_plakor フォルダから起動してみてください。",
    _rule(75),
    "pause ",
]

# name, id, text, (left, top, width, height), font (face, pixel height, bold) or None,
# visible. Fonts are listed only where the window defines one for the control.
# ProgressBar1 draws no text: its window text is its accessible name, which
# every proxy (Wine's oleacc too, from another process) reads.
PROGRESS_BAR_NAME = "ダウンロードの進み具合"
CONTROLS = [
    ("Label1", 1011, "「キロプラコル」をダウンロードするプログラムです。", (8, 8, 621, 41), (MEIRYO, 27, True), True),
    ("Label2", 1012, "ダウンロードに成功するとデスクトップ上に qiro_plakor フォルダが作成されます。",
     (21, 48, 586, 23), (MEIRYO, 15, False), True),
    ("Label3", 1013, "このプログラムは、最新版への更新にも使えます。", (21, 69, 345, 23), (MEIRYO, 15, False), True),
    ("Bevel1", 1014, "", (15, 101, 596, 3), None, True),
    ("Label4", 1015, "ダウンロード先のオプション", (31, 114, 208, 24), (MEIRYO, 16, True), True),
    ("rb_desktop", 1016, "デスクトップ上に qiro_plakor フォルダを作成（標準）", (31, 141, 386, 17), (MEIRYO, 13, True), True),
    ("Label5", 1017, "※ユーザー名が悪影響してデスクトップ上で正常稼働できない時は", (44, 173, 360, 18), (MEIRYO, 12, False), True),
    ("Label6", 1018, "以下を試してみてください。", (56, 191, 156, 18), (MEIRYO, 12, False), True),
    ("rb_c_drive", 1019, "Cドライブの C:\\qiro_plakor にフォルダを作成", (31, 220, 346, 17), (MEIRYO, 13, True), True),
    ("rb_d_drive", 1020, "Dドライブの D:\\qiro_plakor にフォルダを作成", (31, 238, 346, 17), (MEIRYO, 13, True), True),
    ("btn_download", 1021, "「キロプラコル」ダウンロード開始", (21, 287, 276, 47), (MEIRYO, 16, True), True),
    ("btn_prog_update", 1022, "更\u3000新", (563, 292, 117, 38), ("Tahoma", 11, False), False),
    ("Panel_download_size", 1023, "", (21, 340, 276, 24), (MEIRYO, 13, False), True),
    ("ProgressBar1", 1024, PROGRESS_BAR_NAME, (303, 340, 489, 24), None, True),
    ("Memo_bat", 1025, None, (720, -120, 289, 219), None, False),
]

# The controls whose text must fit them, by how they lay it out (see
# window_cases.room_for_text).
TEXT_ROOM = {
    1011: "label", 1012: "label", 1013: "label", 1015: "label", 1017: "label", 1018: "label",
    1016: "radio", 1019: "radio", 1020: "radio",
    1021: "picture_button", 1022: "button",
    1023: "label",
}

# Text colour (red, green, blue) of the controls that the window paints with
# its own colours, and their background: None stands for the button face.
DARK_BLUE, RED, BLUE, MAROON, WHITE = (0, 0, 160), (255, 0, 0), (0, 0, 255), (128, 0, 0), (255, 255, 255)
PANEL_BACK = (41, 115, 150)
COLOURS = {
    1011: (DARK_BLUE, None), 1012: (DARK_BLUE, None), 1013: (DARK_BLUE, None),
    1015: (RED, None),
    1016: (BLUE, None), 1019: (BLUE, None), 1020: (BLUE, None),
    1017: (MAROON, None), 1018: (MAROON, None),
    1023: (WHITE, PANEL_BACK),
}

PACKAGE_PATH = "/taliku/prog/qiro_plakor.exe"
FIXED_RERUN_SCRIPT = "C:\\qiro_plakor\\_download\\update.bat"


def layout(root):
    """The paths a destination root implies."""
    target = root + "\\qiro_plakor"
    download = target + "\\_download"
    return {
        "target": target,
        "download": download,
        "package": download + "\\qiro_plakor.exe",
        "unpack": download + "\\qiro_plakor",
    }


def filled_lines(root):
    """Lines 7 to 10 for a root. The command interpreter expands % even inside
    quotes, so the script doubles it to name the real folder."""
    r = root.replace("%", "%%")
    q = '"'
    return [
        q + r + "\\qiro_plakor\\_download\\qiro_plakor.exe" + q,
        "xcopy /Y /S /C " + q + r + "\\qiro_plakor\\_download\\qiro_plakor\\*.*" + q + " " + q + r + "\\qiro_plakor" + q,
        "del /Q /F /S " + q + r + "\\qiro_plakor\\_download\\qiro_plakor" + q,
        "del " + q + r + "\\qiro_plakor\\_download\\qiro_plakor.exe" + q,
    ]


def script_lines(root):
    return SCRIPT_TEMPLATE[:7] + filled_lines(root) + SCRIPT_TEMPLATE[11:]


def script_bytes(root, codec):
    """The update script's bytes: the 17 lines, CR LF after each, in the code
    page that the command interpreter reads it with (the console's, i.e. OEM),
    no byte-order mark. Every character must exist in that code page."""
    return "".join(line + "\r\n" for line in script_lines(root)).encode(codec)


def script_pattern(root, codec):
    """A byte pattern for the script when some template characters do not
    exist in the code page (the Japanese texts on a Western system): each of
    those becomes one substitute byte chosen by the system's best-fit table,
    every other byte is exact."""
    pattern = b""
    for line in script_lines(root):
        for char in line:
            try:
                pattern += re.escape(char.encode(codec))
            except UnicodeEncodeError:
                pattern += b"[^\\r\\n]"
        pattern += b"\\r\\n"
    return re.compile(pattern, re.DOTALL)
