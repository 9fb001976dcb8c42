#include "frm_tarnwick.h"
#include "session_end.h"
#include "standard_error.h"
#include "start_up.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QRegularExpression>

#include <cstdlib>
#include <string>

namespace {

// What Qt said of the platform plugins it tried while the application was made, in its own
// words: each plugin it could not find, and each it found but could not start; xcb and wayland
// say just before the latter when their display cannot be reached.
struct PlatformAttempts {
    QStringList notFound;
    QStringList noDisplay;
    QStringList notStarted;
    QString searchedFolder;        // QT_QPA_PLATFORM_PLUGIN_PATH, when Qt was given one
    bool displayComplaint = false; // since the last plugin Qt named
};

QtMessageHandler qtMessageHandler = nullptr;
PlatformAttempts *platformAttempts = nullptr;

std::string environment(const char *name) {
    const char *value = std::getenv(name);
    return value && *value ? std::string(name) + "=" + value : std::string(name) + " is not set";
}

std::string quotedNames(const QStringList &names) {
    return ("\"" + names.join("\", \"") + "\"").toStdString();
}

void notePlatformAttempt(const QMessageLogContext &context, const QString &message) {
    PlatformAttempts &tried = *platformAttempts;
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    if ((category == "qt.qpa.xcb" && message.startsWith("could not connect to display")) ||
        message.startsWith("Failed to create wl_display")) {
        tried.displayComplaint = true;
        return;
    }
    if (category != "qt.qpa.plugin")
        return;
    // Could not find the Qt platform plugin "NAME" in "FOLDER"
    // Could not load the Qt platform plugin "NAME" in "FOLDER" even though it was found.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\"([^\"]*)\" in \"([^\"]*)\"")).match(message);
    if (!match.hasMatch())
        return;
    if (!match.captured(2).isEmpty())
        tried.searchedFolder = match.captured(2);
    if (message.startsWith("Could not find"))
        tried.notFound.append(match.captured(1));
    else if (message.contains("even though it was found"))
        (tried.displayComplaint ? tried.noDisplay : tried.notStarted).append(match.captured(1));
    tried.displayComplaint = false;
}

// Qt ends the program with a fatal message that sends the user to reinstall the application,
// and aborts, leaving a core, both when no display can be reached and when its platform plugin
// is missing or broken. Say which it was, what was tried and what to do, and end with status 1.
// Qt's own warnings before it, which name the plugin and what it tried, go out as they are.
void reportNoWindowSystem(const QString &fatalMessage) {
    const PlatformAttempts &tried = *platformAttempts;
    std::string report;
    const auto add = [&report](const std::string &line) {
        report += (report.empty() ? "" : "\n") + line;
    };
    const std::string platform = environment("QT_QPA_PLATFORM");
    std::string looked = "Qt looked in ";
    if (!tried.searchedFolder.isEmpty())
        looked += tried.searchedFolder.toStdString() + " and ";
    looked += (QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms").toStdString();

    if (!tried.noDisplay.isEmpty()) {
        std::string display = environment("DISPLAY");
        if (const char *wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland)
            display += std::string(", WAYLAND_DISPLAY=") + wayland;
        add("no display could be reached (" + display + "), so the window cannot open");
    }
    if (!tried.notFound.isEmpty())
        add("the Qt platform plugin " + quotedNames(tried.notFound) +
            " is not installed, so the window cannot open (" + platform + "; " + looked + ")");
    if (!tried.notStarted.isEmpty())
        add("the Qt platform plugin " + quotedNames(tried.notStarted) +
            " was found but could not be started, so the window cannot open (" + platform + "; " +
            looked +
            "): unless Qt said why above, it or a library it needs is missing "
            "or broken, and QT_DEBUG_PLUGINS=1 shows which");
    // Qt said nothing that tells which (its warnings may be turned off).
    const bool unknown = report.empty();
    if (unknown)
        add("no Qt platform plugin could be started, so the window cannot open (" + platform +
            ", " + environment("DISPLAY") + "; " + looked + ")");

    if (!tried.noDisplay.isEmpty() || unknown)
        add("Start Tarnwick in a desktop session, or set DISPLAY (X11) or WAYLAND_DISPLAY "
            "(Wayland) to a display you may open windows on.");
    if (!tried.notFound.isEmpty() || !tried.notStarted.isEmpty() || unknown) {
        add("Reinstall Qt's platform plugins, Debian's package qt6-qpa-plugins: sudo apt "
            "install --reinstall qt6-qpa-plugins");
        // Available platform plugins are: xcb, wayland, ...
        const QString availableAre = QStringLiteral("Available platform plugins are: ");
        const qsizetype listed = fatalMessage.indexOf(availableAre);
        if (std::getenv("QT_QPA_PLATFORM") && listed >= 0) {
            QString available = fatalMessage.mid(listed + availableAre.size()).trimmed();
            if (available.endsWith(u'.'))
                available.chop(1);
            add("Or leave QT_QPA_PLATFORM unset, or set it to xcb (X11) or wayland (Wayland); "
                "installed here: " +
                available.toStdString() + ".");
        }
    }
    writeToStandardError(report);
}

void watchPlatformStart(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type != QtFatalMsg) {
        notePlatformAttempt(context, message);
        qtMessageHandler(type, context, message);
        return;
    }
    reportNoWindowSystem(message);
    std::_Exit(EXIT_FAILURE);
}

} // namespace

int main(int, char *argv[]) {
    setUpApplication(argv[0]);
    // The program takes no options, and Qt's own (-style, -stylesheet, -reverse, ...) would
    // redraw a window laid out to the pixel: Qt is shown the program's name alone.
    int argumentCount = 1;
    PlatformAttempts attempts;
    platformAttempts = &attempts;
    qtMessageHandler = qInstallMessageHandler(watchPlatformStart);
    QApplication app(argumentCount, argv);
    qInstallMessageHandler(qtMessageHandler);
    platformAttempts = nullptr;

    FrmTarnwick window;
    closeAtSessionEnd(window);
    if (!loadAndShow(window))
        return EXIT_FAILURE;
    const int status = QApplication::exec();
    return window.failed() ? EXIT_FAILURE : status;
}
