"""The update after a verified download, per destination: the script's place
and bytes, its console, and the installed product after the console's two
key presses."""

import os
import time

import expected
from checks import Checks
from download_cases import EXIT_AFTER_DONE_S, _require_end, _texts
from driver import ID_BTN_DOWNLOAD, ID_RB_C_DRIVE, ID_RB_D_DRIVE
from fixture import files_under
from session import HarnessError, WineRaceLost, wait_until

RADIO = {"c": ID_RB_C_DRIVE, "d": ID_RB_D_DRIVE}


def run_update(fx, destination, desktop_parts=("ユーザー 名", "デスク トップ"),
               program_parts=("プログラム フォルダ",), locale=None, codec="cp932", planted=None):
    """`planted`: a Linux folder that stands where the product folder goes,
    open to every account and holding a file planted in the unpack folder,
    as one made by an earlier version under a drive root might."""
    desktop = fx.redirect_desktop(*desktop_parts)
    fx.clean_c_product()
    if planted is not None:
        os.makedirs(os.path.join(planted, "_download", "qiro_plakor"))
        with open(os.path.join(planted, "_download", "qiro_plakor", "planted.txt"), "wb") as out:
            out.write(b"copied into the product by the script, unless the folder is emptied first")
        os.chmod(planted, 0o777)
    if destination == "d":
        fx.map_drive_d()
    program = fx.install_program_copy(*program_parts)
    program_folder = fx.session.windows_path(os.path.dirname(program)) + "\\"
    fx.publish(fx.demo_package)
    fx.serve()
    root = {"desktop": desktop, "c": "c:", "d": "d:"}[destination]
    paths = expected.layout(root)
    script = (paths["download"] + "\\" if destination == "desktop" else program_folder) + "update.bat"
    other_script = (program_folder if destination == "desktop" else paths["download"] + "\\") + "update.bat"
    fx.log(f"root {root!r}; script expected at {script!r}")

    install_published(fx, program, destination, paths, script, other_script, fx.demo_package, fx.demo_files,
                      locale=locale, codec=codec, root=root)


def install_published(fx, program, destination, paths, script, other_script, package_source, files, locale=None,
                      codec="cp932", root=None):
    """Starts the program, downloads the published package to the chosen
    destination, checks the script it leaves and runs that script in its
    console to the end: the product folder then holds `files`."""
    fx.start_program(program, locale=locale)
    if destination in RADIO:
        fx.driver.select(RADIO[destination])
    download_and_install(fx, paths, script, other_script, package_source, files, codec=codec, root=root)


def download_and_install(fx, paths, script, other_script, package_source, files, codec="cp932", root=None):
    """In the running program: clicks the download button, checks the script
    it leaves and runs that script in its console to the end: the product
    folder then holds `files`."""
    consoles_before = set(fx.console_windows())
    trace = fx.trace(60, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_DONE, expected.STATUS_ERROR])
    fx.log(f"texts: {_texts(trace)}")
    _require_end(trace, expected.STATUS_DONE, fx)
    code, waited = fx.wait_program_exit(10)
    fx.log(f"program ended {waited:.2f} s after the done text, status {code}")

    checks = Checks()
    checks.true(f"program ended within {EXIT_AFTER_DONE_S} s of the done text", waited <= EXIT_AFTER_DONE_S,
                f"{waited:.2f} s")
    package = fx.linux_path(paths["package"])
    with open(package_source, "rb") as want, open(package, "rb") as have:
        checks.true("package downloaded intact", want.read() == have.read())
    script_path = fx.linux_path(script)
    if not os.path.isfile(script_path):
        raise HarnessError(f"no update.bat at {script}; found in the download folder: "
                           f"{os.listdir(fx.linux_path(paths['download']))}")
    with open(script_path, "rb") as text:
        have_bytes = text.read()
    try:
        checks.equal("update.bat bytes", have_bytes, expected.script_bytes(root, codec))
    except UnicodeEncodeError:
        checks.true("update.bat bytes", expected.script_pattern(root, codec).fullmatch(have_bytes) is not None,
                    repr(have_bytes))
    checks.true("no update.bat in the other place", not os.path.exists(fx.linux_path(other_script)), other_script)
    target = fx.linux_path(paths["target"])
    # xcopy under Wine spins forever when its target folder is missing; in
    # this flow the download folder's parent is the target, so it exists.
    checks.true("target folder exists before the script copies", os.path.isdir(target))
    checks.done()

    console = wait_until(lambda: [w for w in fx.console_windows() if w not in consoles_before], 15,
                         "the script's console window")[0]
    fx.log(f"console window {console}")
    time.sleep(1.0)  # let the console paint its first page before the picture
    fx.screenshot("console_waiting.png")
    fx.xdotool("key", "--window", console, "Return")
    unpack = fx.linux_path(paths["unpack"])
    wait_until(lambda: not os.path.exists(package) and not (os.path.isdir(unpack) and files_under(unpack)), 60,
               "the script to unpack, copy and clean up")
    time.sleep(0.5)
    fx.screenshot("console_finished.png")
    try:
        fx.assert_demo_files_installed(target, files)
    except HarnessError as error:
        # Wine's cmd, unlike Windows', does not wait for a program whose path
        # holds a %: right after the package's line none of its files were
        # there yet (15 runs of 15, and 3 other paths with a %; without a %
        # it waited 12 times of 12). The copy on the next line then races the
        # unpacking and now and then copies nothing; the package still puts
        # its manifest in place, and the script's deletions follow.
        raced = ("%" in script and os.path.isfile(os.path.join(target, "qiro_release.txt"))
                 and not os.path.exists(package) and not (os.path.isdir(unpack) and files_under(unpack)))
        if raced:
            raise WineRaceLost(f"the copy ran before the package had unpacked: {error}") from None
        raise
    checks.true("unpack folder emptied", not files_under(unpack) if os.path.isdir(unpack) else True,
                str(files_under(unpack) if os.path.isdir(unpack) else []))
    checks.true("package deleted", not os.path.exists(package))
    # The last key press closes the console, so xdotool may report the window gone.
    fx.xdotool("key", "--window", console, "Return", check=False)
    # When the console has the keyboard focus, xdotool presses the key for
    # real, and when the press closes the window it may give up before the
    # release: the key would stay down and repeat into the next window that
    # takes the focus (the next program's focused download button).
    fx.xdotool("keyup", "Return", check=False)
    wait_until(lambda: console not in fx.console_windows(), 15, "the console to close")
    checks.done()


def case_update_desktop(fx):
    run_update(fx, "desktop")


def case_update_c_drive(fx):
    """Into C:\\qiro_plakor as an earlier version left it: open to every
    account, with a file planted in the unpack folder. The folder is made
    private and emptied before the download: only the package's files land
    in the product folder."""
    product = fx.session.linux_path_of_c("c:\\qiro_plakor")
    run_update(fx, "c", planted=product)
    checks = Checks()
    checks.true("the planted file was not installed", not os.path.exists(os.path.join(product, "planted.txt")))
    checks.true("other accounts may no longer change the product folder", not os.stat(product).st_mode & 0o002,
                oct(os.stat(product).st_mode))
    checks.done()


def case_update_d_drive(fx):
    run_update(fx, "d")


def case_update_desktop_percent(fx):
    """A % in the desktop path reaches the folder unchanged."""
    run_update(fx, "desktop", desktop_parts=("ユーザー 名", "100% デスク トップ"))


def case_update_desktop_german(fx):
    """On a Western European system (ANSI 1252, OEM 850) an accented desktop
    path still installs: the script is read in the console's code page."""
    pages = fx.driver.code_pages(locale="de_DE.UTF-8")
    if (pages["acp"], pages["oemcp"]) != (1252, 850):
        raise HarnessError(f"LC_ALL=de_DE.UTF-8 gives code pages {pages}, not 1252/850")
    run_update(fx, "desktop", desktop_parts=("Benutzer Name", "Schreibtisch é"), program_parts=("Programm Ordner",),
               locale="de_DE.UTF-8", codec="cp850")


CASES = {
    "update_desktop": case_update_desktop,
    "update_c_drive": case_update_c_drive,
    "update_d_drive": case_update_d_drive,
    "update_desktop_percent": case_update_desktop_percent,
    "update_desktop_german": case_update_desktop_german,
}
