#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Every test process gets its own runtime folder (so parallel tests never
// meet each other's sockets) and one QApplication on the offscreen platform.
namespace zq::testing {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<QTemporaryDir> runtime_;
    std::unique_ptr<QApplication> app_;
};

// Answers every modal message box that appears while it lives (with the
// box's escape button) and records what it showed.
class MessageWatch {
public:
    struct Seen {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
    };

    MessageWatch();
    const std::vector<Seen>& seen() const { return seen_; }

private:
    QTimer timer_;
    std::vector<Seen> seen_;
};

}  // namespace zq::testing
