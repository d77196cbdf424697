#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "camjob/prepare.h"
#include "settings/connection.h"

// What the copy run asks of the camera thread and what comes back: plain
// values copied across the thread boundary by queued signals.
namespace zq::store {

// The pre-check before a session is opened.
struct CountAnswer {
    bool ok = false;     // false: the image libraries could not be loaded
    int unsendable = 0;  // files the chosen camera type cannot take
};

struct OpenAnswer {
    bool opened = false;
    int message = 0;           // when not opened: the string to show, 0 for none
    uint32_t result = 0;       // the call behind the failure
    uint16_t typeCode = 0;     // refined from the camera's identity when opened
    uint16_t currentMemory = 0;
};

struct MemoryAnswer {
    bool ok = false;
    uint16_t memory = 0;  // the camera's current memory as now recorded
};

struct SendRequest {
    QStringList paths;
    int precounted = 0;  // files the pre-check already counted as unsendable
    bool thumbnails = false;
};

struct SendAnswer {
    uint32_t result = 0;  // 0, 0xFF61 for a cancel or an abort, else the failing file's result
    int sent = 0;
    int skipped = 0;
    int unexpectedSkips = 0;  // skipped during preparation, beyond the pre-check's count
    bool aborted = false;
    QString abortMessage;     // the preparation's reason, to be shown
    bool folderUnreachable = false;
    QString unreachablePath;
};

}  // namespace zq::store

Q_DECLARE_METATYPE(zq::store::OpenAnswer)
Q_DECLARE_METATYPE(zq::store::MemoryAnswer)
Q_DECLARE_METATYPE(zq::store::SendRequest)
Q_DECLARE_METATYPE(zq::store::SendAnswer)
Q_DECLARE_METATYPE(zq::store::CountAnswer)
Q_DECLARE_METATYPE(zq::camjob::SoundAnswer)
