// vorlo-launch: starts traylink or cfgpush from the desktop (menu entries and
// login autostart) in the user's settings folder, created when missing, so
// that their files do not depend on where the session happened to start.
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <iostream>
#include <string>
#include <system_error>

#include "common/console.hpp"
#include "launcher/launch_target.hpp"
#include "platform/program_start.hpp"
#include "platform/user_folders.hpp"

namespace {

using namespace vorlo;

constexpr std::string_view kUsage = "Usage: vorlo-launch traylink|cfgpush|report";

// Tells the user in a window, with a button that opens the folder.
void show_missing_file(const launcher::LaunchTarget& target, const std::filesystem::path& folder,
                       const std::filesystem::path& file) {
    // QApplication keeps a reference to argc and uses argv as long as it lives, hence static
    // storage and a closing null pointer.
    static int qt_argc = 1;
    static char qt_name[] = "vorlo-launch";
    static char* qt_argv[] = {qt_name, nullptr};
    QApplication app(qt_argc, qt_argv);
    const std::string text = launcher::missing_file_text(target, file);
    // display_name is a string_view, which promises no terminating zero, so its length is passed
    // along.
    QMessageBox box(
        QMessageBox::Information,
        QString::fromUtf8(target.display_name.data(), static_cast<int>(target.display_name.size())),
        QString::fromStdString(text), QMessageBox::Close);
    QPushButton* open = box.addButton(QStringLiteral("Open Folder"), QMessageBox::ActionRole);
    box.exec();
    if (box.clickedButton() == open) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    }
}

// The report: traylink --report in the folder, then the report in the
// desktop's viewer for text files, or a window saying what went wrong.
int run_report(const launcher::LaunchTarget& target, const std::filesystem::path& program,
               const std::filesystem::path& folder) {
    std::string error;
    // The program runs to its end before any window exists. The text below uses error when it is
    // not empty, and otherwise the status.
    const int status =
        platform::run_and_wait(program, {std::string(target.argument)}, folder, error);
    static int qt_argc = 1;
    static char qt_name[] = "vorlo-launch";
    static char* qt_argv[] = {qt_name, nullptr};
    QApplication app(qt_argc, qt_argv);
    const std::filesystem::path file = folder / target.output_file;
    // The status is tested first, so a failed run never opens a report left in the folder by an
    // earlier one.
    if (status == 0 &&
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())))) {
        return 0;
    }
    const std::string text =
        status == 0 ? "The report is in\n\n" + file.string() +
                          "\n\nbut no program to show text files could be started."
                    : "The report could not be made" +
                          (error.empty() ? " (" + program.string() + " ended with status " +
                                               std::to_string(status) + ")."
                                         : ": " + error + ".");
    // The same text goes to the console before the window, which then blocks until the user closes
    // it.
    console_line(text);
    QMessageBox box(
        QMessageBox::Warning,
        QString::fromUtf8(target.display_name.data(), static_cast<int>(target.display_name.size())),
        QString::fromStdString(text), QMessageBox::Close);
    box.exec();
    // A report that was made but could not be shown still counts as success; its path was in the
    // window.
    return status == 0 ? 0 : 1;
}

}  // namespace

// Ends with 2 for wrong usage and 1 when the folder, the required file or the program's start
// fails. The folder must exist before the file check and before either way of starting the
// program, since both use it.
int main(int argc, char** argv) {
    // argc counts the launcher's own name, so 2 means exactly one argument. An unknown word gives
    // the same empty target as a wrong count.
    const auto target = argc == 2 ? launcher::launch_target(argv[1]) : std::nullopt;
    if (!target) {
        std::cerr << kUsage << "\n";
        return 2;
    }
    const std::filesystem::path folder = platform::user_settings_folder();
    std::error_code error;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(folder, error);
    if (error) {
        console_line("Cannot create " + folder.string() + ": " + error.message());
        return 1;
    }
    if (!target->required_file.empty()) {
        const std::filesystem::path file = folder / target->required_file;
        // The error_code form does not throw: a file that cannot be examined is treated like a
        // missing one.
        if (!std::filesystem::exists(file, error)) {
            console_line(std::string(target->required_file) + " not found: " +
                         std::string(target->program) + " expects it at " + file.string());
            show_missing_file(*target, folder, file);
            return 1;
        }
    }
    const auto program = launcher::program_path(platform::own_executable(), target->program);
    if (!target->argument.empty()) {
        return run_report(*target, program, folder);
    }
    // Coming back from run_in_folder is handled as a failure: what it returns is printed as the
    // message, and the status is 1.
    console_line(platform::run_in_folder(program, folder));
    return 1;
}
