#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "app/configured_package_url.h"
#include "build_settings.h"
#include "http/client_services.h"
#include "logic/package_verifier.h"
#include "trace/failure_trace.h"
#include "ui/frm_donwload_form.h"
#include "win/debug_output_trace.h"
#include "win/com_apartment.h"
#include "win/desktop_folder.h"
#include "win/executable_path.h"
#include "win/script_code_page.h"
#include "win/shell_launcher.h"
#include "win/short_path.h"
#include "win/signer_package_verifier.h"
#include "win/support_log.h"
#include "win/win_file_system.h"
#include "win/win_sha256.h"

namespace {

// The one form of the package check this build was configured with.
std::shared_ptr<qiro::PackageVerifier> make_package_verifier(const std::shared_ptr<qiro::FileSystem>& files) {
  if constexpr (qiro::build_settings::kCheckBySigner) {
    qiro::SignerPolicy policy{.publisher = qiro::utf8_to_text(qiro::build_settings::kPackageSigner),
                              .ca_pins = qiro::parse_ca_pins(qiro::build_settings::kPackageCaPins)};
    return std::make_shared<qiro::win::SignerPackageVerifier>(std::move(policy), qiro::build_settings::kProductId);
  } else {
    return std::make_shared<qiro::DigestPackageVerifier>(files, std::make_shared<qiro::win::WinSha256Factory>(),
                                                         qiro::build_settings::kPackageSha256);
  }
}

// The operating system's side of everything the window's logic uses.
qiro::ui::FormServices make_services() {
  auto desktop = std::make_shared<qiro::win::WinDesktopFolderSource>();
  auto files = std::make_shared<qiro::win::WinFileSystem>();

  qiro::ui::FormServices services;
  services.download.desktop = desktop;
  services.download.files = files;
  services.download.verifier = make_package_verifier(files);
  services.download.package_url = qiro::configured_package_url();

  services.update.desktop = desktop;
  services.update.executable = std::make_shared<qiro::win::WinExecutablePathSource>();
  services.update.files = files;
  services.update.shell = std::make_shared<qiro::win::ShellLauncher>();
  services.update.ex_shell = std::make_shared<qiro::win::ExShellLauncher>();
  services.update.script_code_page = std::make_shared<qiro::win::WinScriptCodePage>(qiro::win::oem_code_page());
  services.update.short_paths = std::make_shared<qiro::win::WinShortPathSource>();
  services.update.verifier = services.download.verifier;  // the package is checked again before its script runs

  services.network = qiro::http::make_system_client_services();
  return services;
}

int run_message_loop(qiro::ui::Tfrm_download& form) {
  MSG message;
  while (true) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);  // WM_QUIT
    if (got == -1) return 1;
    if (!form.pre_translate_message(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace

// Start-up: the main window with its controls, HTTP client and timer, the
// message loop until the window closes or the update hand-over asks to end,
// and out. Reads no command line, writes no settings.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
  qiro::win::trace_failures_to_debug_output();
  // Declared before the window so that it outlives every worker that traces.
  // A log that cannot be written loses its lines, never the download.
  const qiro::win::SupportLog support_log(qiro::win::support_log_folder());
  const qiro::win::DebugOutputAndLogTrace trace(support_log);
  int exit_code = 1;
  try {
    const qiro::win::ComApartment com;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    // Owned here: its destruction cancels a running download and joins the
    // worker before the window, its GDI objects and the HTTP client go.
    qiro::ui::Tfrm_download frm_download(instance, make_services());
    frm_download.show(show_command);
    exit_code = run_message_loop(frm_download);
  } catch (...) {
    // Nothing to show: the program has no message of its own. A window that
    // could not be made ends the program with a failure code.
    qiro::trace_current_failure("starting the program");
    exit_code = 1;
  }
  return exit_code;
}
