/*
 * Supplies the global test environment, which filters Qt messages and points Qt at the offscreen
 * platform and a fresh runtime folder before building the one QApplication. MessageWatch polls for
 * modal message boxes, records them and closes them.
 */
#include "qt_test_env.h"

#include <QAbstractButton>

#include <cstdio>

namespace zq::testing {

namespace {

// Kept in static storage because QApplication keeps referring to argc and argv for its whole life.
int g_argc = 1;
char g_arg0[] = "launcher_tests";
char* g_argv[] = {g_arg0, nullptr};

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // The offscreen platform lacks window-manager calls (size hints, raise)
    // and says so every time.
    if (text.startsWith(QLatin1String("This plugin does not support"))) return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

}  // namespace

void QtEnvironment::SetUp() {
    qInstallMessageHandler(QuietOffscreen);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    runtime_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(runtime_->isValid());
    qputenv("XDG_RUNTIME_DIR", runtime_->path().toLocal8Bit());
    app_ = std::make_unique<QApplication>(g_argc, g_argv);
}

void QtEnvironment::TearDown() {
    // The application goes first, before its runtime folder is removed.
    app_.reset();
    runtime_.reset();
}

MessageWatch::MessageWatch() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        seen_.push_back({box->windowTitle(), box->text(), box->icon()});
        // Closing the box ends its modal loop, so the code waiting on it continues.
        box->done(QMessageBox::Ok);
    });
    timer_.start(10);
}

}  // namespace zq::testing
