#pragma once

#include <QImage>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <vector>

#include "settings/connection.h"

// What the windows ask of the camera thread and what comes back. Plain
// values copied across the thread boundary by queued signals.
namespace zq::fetch {

// Opening the camera session at start-up.
struct OpenAnswer {
    bool opened = false;
    int message = 0;     // when not opened: the string to show (525, 526, 527, 530), 0 to end silently
    int typeCode = 0;    // refined from the camera's answer when opened
    uint8_t family = 0;  // the camera's model family (descriptor byte 0)
    uint32_t result = 0; // the camera's result behind the message
};

// What the main window knows when it asks for a refresh: the position the
// table was built for, and what it holds for each file (index = number - 1).
struct RefreshRequest {
    uint16_t memory = 0;
    uint16_t total = 0;
    uint16_t current = 0;
    int typeCode = 0;
    bool showThumbnails = false;
    struct Known {
        uint16_t kind = 0;
        bool hasThumbnail = false;
    };
    std::vector<Known> known;
};

struct RefreshAnswer {
    uint16_t memory = 0;
    bool memoryFailed = false;  // shown as 526; memory kept as it was
    uint16_t total = 0;
    bool totalFailed = false;   // shown as 526; total 0
    uint16_t current = 0;       // 0 when the query failed
    bool rebuild = false;       // memory or count differ from the table's
    int entries = 0;            // entries of the rebuilt table
    // The current file's entry when it was (re)loaded.
    bool loaded = false;
    uint16_t kind = 0;
    QImage thumbnail;
    bool memoRead = false;
    QString memo;
};

enum class Move { First, Previous, Next, Last };

// One copy command, after the destination dialog.
struct CopyRequest {
    std::vector<uint16_t> numbers;  // selected file numbers, ascending
    QString folder;
    bool erase = false;
    uint16_t current = 0;  // the window's current file, made current again after erasing
};

struct CopyAnswer {
    uint32_t result = 0;              // 0, or the first failure's code (low 16 bits meaningful)
    std::vector<uint16_t> copied;     // file numbers stored, in copy order
    std::vector<uint16_t> erased;     // erased, in the order erased (highest first)
    int eraseFailures = 0;
    bool totalRead = false;           // the count read after erasing
    uint16_t total = 0;
};

// The thumbnail view's missing kinds and thumbnails, in the order of its
// visible cells. A request whose generation is no longer the worker's
// current one is dropped where it stands (the view has scrolled or closed).
struct CellRequest {
    int generation = 0;
    int typeCode = 0;
    bool showThumbnails = false;
    struct Cell {
        uint16_t fileNumber = 0;
        uint16_t kind = 0;          // 0: not known yet, ask the camera
        bool hasThumbnail = false;  // true: never fetched again
    };
    std::vector<Cell> cells;
};

// One cell of a CellRequest, answered as soon as it is done, or dropped
// (skipped) with nothing asked of the camera.
struct CellAnswer {
    int generation = 0;
    uint16_t fileNumber = 0;
    bool skipped = false;
    uint16_t kind = 0;  // 0 when unknown (the query failed)
    QImage thumbnail;   // null when none was fetched
};

// The end of a playback, with the camera's result.
struct PlayAnswer {
    uint32_t result = 0;
};

}  // namespace zq::fetch

Q_DECLARE_METATYPE(zq::fetch::OpenAnswer)
Q_DECLARE_METATYPE(zq::fetch::RefreshRequest)
Q_DECLARE_METATYPE(zq::fetch::RefreshAnswer)
Q_DECLARE_METATYPE(zq::fetch::CopyRequest)
Q_DECLARE_METATYPE(zq::fetch::CopyAnswer)
Q_DECLARE_METATYPE(zq::fetch::CellRequest)
Q_DECLARE_METATYPE(zq::fetch::CellAnswer)
Q_DECLARE_METATYPE(zq::fetch::PlayAnswer)
Q_DECLARE_METATYPE(zq::settings::ConnectionParams)
