#include "qt_test_env.h"

#include <QAbstractButton>

namespace zq::testing {

namespace {

int g_argc = 1;
char g_arg0[] = "launcher_tests";
char* g_argv[] = {g_arg0, nullptr};

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void QtEnvironment::SetUp() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    runtime_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(runtime_->isValid());
    qputenv("XDG_RUNTIME_DIR", runtime_->path().toLocal8Bit());
    app_ = std::make_unique<QApplication>(g_argc, g_argv);
}

void QtEnvironment::TearDown() {
    app_.reset();
    runtime_.reset();
}

MessageWatch::MessageWatch() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        seen_.push_back({box->windowTitle(), box->text(), box->icon()});
        box->done(QMessageBox::Ok);
    });
    timer_.start(10);
}

}  // namespace zq::testing
