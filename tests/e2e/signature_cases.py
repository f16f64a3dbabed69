"""The package check by the publisher's signature, as users meet it: one
program installs two releases in turn, and every package that is not the
publisher's own is refused, deleted and never run, after which a good
package installs."""

import os
import time

import expected
from checks import Checks
from download_cases import DESKTOP, EXIT_AFTER_DONE_S, _require_end, _texts
from driver import ID_BTN_DOWNLOAD, ID_PANEL_DOWNLOAD_SIZE
from fixture import files_under
from session import wait_until
from update_cases import download_and_install, install_published


def _version(folder):
    with open(os.path.join(folder, "version.txt"), "rb") as text:
        return text.read().strip()


def _installed_release(folder):
    """The release manifest the program reads in the product folder."""
    with open(os.path.join(folder, "qiro_release.txt"), "rb") as text:
        return text.read()


def _manifest(version):
    return b"product=qiro_plakor\r\nversion=" + version + b"\r\n"


def _on_the_desktop(fx):
    """A program copy that installs on a redirected desktop, and the server
    started: (desktop, program, paths, script, other script, product folder,
    package), the last two as Linux paths."""
    desktop = fx.redirect_desktop(*DESKTOP)
    program = fx.install_program_copy("プログラム フォルダ")
    paths = expected.layout(desktop)
    script = paths["download"] + "\\update.bat"
    other_script = fx.session.windows_path(os.path.dirname(program)) + "\\update.bat"
    fx.serve()
    return desktop, program, paths, script, other_script, fx.linux_path(paths["target"]), fx.linux_path(paths["package"])


def case_two_releases(fx):
    """The same qiro_download.exe installs release 1.0.0 and then, once the
    server publishes it, release 1.1.0: no new downloader per release."""
    desktop = fx.redirect_desktop(*DESKTOP)
    program = fx.install_program_copy("プログラム フォルダ")
    with open(program, "rb") as exe:
        program_bytes = exe.read()
    paths = expected.layout(desktop)
    script = paths["download"] + "\\update.bat"
    other_script = fx.session.windows_path(os.path.dirname(program)) + "\\update.bat"
    target = fx.linux_path(paths["target"])
    fx.serve()

    checks = Checks()
    fx.publish(fx.demo_package)
    install_published(fx, program, "desktop", paths, script, other_script, fx.demo_package, fx.demo_files,
                      root=desktop)
    checks.equal("first release installed", _version(target), b"1.0.0")

    fx.publish(fx.demo_package_v2)
    install_published(fx, program, "desktop", paths, script, other_script, fx.demo_package_v2, fx.demo_files_v2,
                      root=desktop)
    checks.equal("second release installed", _version(target), b"1.1.0")
    checks.equal("its release manifest installed", _installed_release(target), _manifest(b"1.1.0"))
    with open(program, "rb") as exe:
        checks.true("the very same program file did both", exe.read() == program_bytes)
    requests = [line for line in fx.nginx.access_log().splitlines() if expected.PACKAGE_PATH in line]
    checks.equal("one download per release", len(requests), 2)
    checks.done()


def case_only_the_current_release(fx):
    """Plain HTTP lets the network pick which signed file arrives. After
    1.1.0 is installed, one program is offered, in turn: the older 1.0.0,
    the publisher's signed downloader itself and a package of another product
    of the publisher; each is refused and deleted, 1.1.0 stays. Then 1.2.0
    installs."""
    desktop, program, paths, script, other_script, target, package = _on_the_desktop(fx)

    fx.publish(fx.demo_package_v2)
    install_published(fx, program, "desktop", paths, script, other_script, fx.demo_package_v2, fx.demo_files_v2,
                      root=desktop)
    checks = Checks()
    checks.equal("1.1.0 installed", _version(target), b"1.1.0")
    checks.equal("its release manifest installed", _installed_release(target), _manifest(b"1.1.0"))
    checks.done()

    # The first update's script stays in the download folder; gone now, so
    # that a script written for a refused package would show.
    os.remove(fx.linux_path(script))
    fx.start_program(program)
    for offered, what in (("v1", "the older release 1.0.0"), ("refused/downloader", "the signed qiro_download.exe"),
                          ("refused/other_product", "another product of the publisher")):
        fx.publish(fx.signed_package(offered))
        checks = _click_and_see_it_refused(fx, what, package, script)
        checks.equal(f"{what}: version.txt still 1.1.0", _version(target), b"1.1.0")
        checks.equal(f"{what}: the manifest still 1.1.0", _installed_release(target), _manifest(b"1.1.0"))
        checks.done()

    v3 = fx.signed_package("v3")
    fx.publish(v3)
    download_and_install(fx, paths, script, other_script, v3, os.path.join(fx.build_dir, "demo", "files_v3"),
                         root=desktop)
    checks = Checks()
    checks.equal("1.2.0 installed", _version(target), b"1.2.0")
    checks.equal("its release manifest installed", _installed_release(target), _manifest(b"1.2.0"))
    requests = [line for line in fx.nginx.access_log().splitlines() if expected.PACKAGE_PATH in line]
    checks.equal("one download per offer", len(requests), 5)
    checks.done()


def case_update_copy_fails(fx):
    """An update whose copy fails part-way (a folder stands where one of the
    new release's files goes; xcopy reports it and goes on): the product
    folder still holds a whole release manifest, the new release's, and the
    next download reads it and installs."""
    desktop, program, paths, script, other_script, target, package = _on_the_desktop(fx)
    fx.publish(fx.demo_package)
    install_published(fx, program, "desktop", paths, script, other_script, fx.demo_package, fx.demo_files,
                      root=desktop)
    blocked = os.path.join(target, "version.txt")
    os.remove(blocked)
    os.makedirs(blocked)

    fx.publish(fx.demo_package_v2)
    fx.start_program(program)
    consoles_before = set(fx.console_windows())
    trace = fx.trace(60, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_DONE, expected.STATUS_ERROR])
    fx.log(f"texts: {_texts(trace)}")
    _require_end(trace, expected.STATUS_DONE, fx)
    fx.wait_program_exit(10)
    console = wait_until(lambda: [w for w in fx.console_windows() if w not in consoles_before], 15,
                         "the script's console window")[0]
    fx.xdotool("key", "--window", console, "Return")
    wait_until(lambda: not os.path.exists(package), 60, "the script to unpack, copy and clean up")
    fx.xdotool("key", "--window", console, "Return", check=False)
    fx.xdotool("keyup", "Return", check=False)
    wait_until(lambda: console not in fx.console_windows(), 15, "the console to close")
    checks = Checks()
    checks.true("the copy failed for the blocked file", os.path.isdir(blocked))
    checks.equal("the installed manifest is whole: the new release's", _installed_release(target),
                  _manifest(b"1.1.0"))
    checks.done()

    os.rmdir(blocked)
    install_published(fx, program, "desktop", paths, script, other_script, fx.demo_package_v2, fx.demo_files_v2,
                      root=desktop)
    checks.equal("the next download read the manifest and installed", _version(target), b"1.1.0")
    checks.done()


def _click_and_see_it_refused(fx, what, package, script):
    """Clicks the download button of the running program: the download must
    end on the error text, the package deleted, no script written and nothing
    started. Returns the checks, for the caller to add its own."""
    trace = fx.trace(40, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_ERROR], until_enabled=True)
    fx.log(f"{what}: {_texts(trace)}")
    _require_end(trace, expected.STATUS_ERROR, fx)
    time.sleep(2.0)  # two watcher ticks: nothing may follow a refusal
    fx.assert_program_running(f"after {what} was refused")
    checks = Checks()
    checks.equal(f"{what}: status stays on the error text", fx.driver.text(ID_PANEL_DOWNLOAD_SIZE),
                 expected.STATUS_ERROR)
    checks.true(f"{what}: the package is gone", not os.path.exists(package))
    checks.true(f"{what}: no update.bat written", not os.path.exists(fx.linux_path(script)))
    checks.equal(f"{what}: processes started", fx.children_of_program(), [])
    return checks


def _refused_then_good(fx, refused):
    """Serves a package that must be refused, then the publisher's own."""
    desktop = fx.redirect_desktop(*DESKTOP)
    paths = expected.layout(desktop)
    package = fx.linux_path(paths["package"])
    target = fx.linux_path(paths["target"])
    fx.publish(fx.signed_package(f"refused/{refused}"))
    fx.serve()
    fx.start_program()
    checks = _click_and_see_it_refused(fx, f"the {refused} package", package, paths["download"] + "\\update.bat")
    installed = [f for f in files_under(target) if not f.startswith("_download")] if os.path.isdir(target) else []
    checks.equal("nothing installed", installed, [])
    checks.done()

    fx.publish(fx.demo_package)
    trace = fx.trace(40, click=ID_BTN_DOWNLOAD, until=[expected.STATUS_DONE, expected.STATUS_ERROR])
    fx.log(f"retry: {_texts(trace)}")
    _require_end(trace, expected.STATUS_DONE, fx)
    code, waited = fx.wait_program_exit(10)
    checks.true(f"program ended within {EXIT_AFTER_DONE_S} s of the done text", waited <= EXIT_AFTER_DONE_S,
                f"{waited:.2f} s")
    with open(fx.demo_package, "rb") as want, open(package, "rb") as have:
        checks.true("the publisher's package downloaded intact on the retry", want.read() == have.read())
    checks.true("update.bat written for it", os.path.isfile(fx.linux_path(paths["download"] + "\\update.bat")))
    checks.done()


# Each refusal, with the reason the package is not the publisher's own.
REFUSALS = {
    "unsigned": "no signature at all",
    "tampered": "signed, then one byte changed",
    "self_signed": "self-signed certificate with the publisher's name",
    "untrusted_ca": "the publisher's name under a CA nobody trusts",
    "other_publisher": "a valid signature by another publisher",
    "expired": "the publisher's certificate expired, no timestamp",
    "publisher_under_server_ca": "the publisher's name under a CA for server authentication only",
    "manifest_twice": "the publisher's own, with the release manifest also stored in capitals",
}

CASES = {"two_releases": case_two_releases, "only_the_current_release": case_only_the_current_release,
         "update_copy_fails": case_update_copy_fails}
for _name in REFUSALS:
    CASES[f"refused_{_name}"] = (lambda name: lambda fx: _refused_then_good(fx, name))(_name)
