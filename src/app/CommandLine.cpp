/*
 * Parses the command line before any window exists, using a short-lived QCoreApplication, into the
 * demo, port and connect options and at most one preset file. QCommandLineParser::process()
 * handles help, version and parse errors and ends the process. More than one positional argument
 * prints the count and the help text, then exits with failure. Qt's own window options are
 * registered as hidden, so they pass the parser and stay in argv for the QApplication created
 * later.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include "app/AppVersion.h"

namespace velotune {

namespace {

// Qt's own window options (-platform offscreen, -style fusion, ...), which the
// QApplication takes out of the arguments later: accepted here, not listed.
void AcceptQtOptions(QCommandLineParser& parser) {
    // These options take a value, as in -style fusion; registering them keeps process() from
    // rejecting them as unknown.
    for (const char* name :
         {"platform", "platformpluginpath", "platformtheme", "plugin", "display", "style", "stylesheet",
          "session", "qwindowgeometry", "geometry", "qwindowtitle", "title", "qwindowicon"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // These are plain switches that take no value.
    for (const char* name : {"reverse", "nograb", "dograb", "sync"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

}  // namespace

CommandLine ReadCommandLine(int argc, char** argv) {
    // Enough of an application for the parser (the program's name in the
    // usage line) and nothing that needs a display.
    int count = argc;
    QCoreApplication reader(count, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velotune"));
    QCoreApplication::setApplicationVersion(AppVersion());

    QCommandLineParser parser;
    // Single-dash words are parsed as long options, so -platform offscreen matches the platform
    // option instead of being read as single-letter flags.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Edits a three-channel loudspeaker processor (one input, a treble and a bass output) over "
        "its 9600-baud serial line.\n"
        "Serial ports: VELOTUNE_PORTS=COM3=/dev/ttyUSB0,COM7=/dev/ttyACM0 names them; "
        "unset, the machine's serial devices are used.\n"
        "SIGTERM, SIGINT and SIGHUP close the window as its close button does."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Connect to a built-in simulated processor."));
    parser.addOption(demo);
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Connect opens and probes only this port: COMn, or a network port URL "
                       "(tcp://HOST:PORT, rfc2217://HOST:PORT). Without it, the port chosen in "
                       "Device > Port..., or the first port that answers."),
        QStringLiteral("COMn|URL"));
    parser.addOption(port);
    const QCommandLineOption connect(QStringLiteral("connect"),
                                     QStringLiteral("Connect at start, as Device > Connect does."));
    parser.addOption(connect);
    parser.addPositionalArgument(
        QStringLiteral("FILE.vtp"),
        QStringLiteral("A preset file to import at start, as Control > Import does."),
        QStringLiteral("[FILE.vtp]"));
    AcceptQtOptions(parser);
    parser.process(reader);  // --help, --version and unknown options end here

    const QStringList files = parser.positionalArguments();
    // For example, velotune a.vtp b.vtp prints "not 2" and the help text, then exits with
    // EXIT_FAILURE.
    if (files.size() > 1) {
        std::fprintf(stderr, "velotune: one preset file at most, not %lld\n%s",
                     static_cast<long long>(files.size()), qPrintable(parser.helpText()));
        std::exit(EXIT_FAILURE);
    }
    CommandLine line;
    line.options.demo = parser.isSet(demo);
    // The value is empty when --port was not given.
    line.options.port = parser.value(port);
    line.options.connect = parser.isSet(connect);
    // With no file named, presetFile stays empty, and start-up then skips the import.
    if (!files.isEmpty()) line.presetFile = files.front();
    return line;
}

}  // namespace velotune
