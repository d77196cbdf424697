/*
 * Implements the clock command. It reads the camera's clock and prints it, after optionally
 * setting it first, either from local time (--set-now) or from a "YYYY-MM-DD HH:MM:SS" argument
 * (--set). A given date is parsed and range-checked before the camera is opened. Its year is
 * checked against the model's clock range by a beforeOpen callback placed on the context before
 * Open. After any set, the clock is read back, so the printed text is what the camera reports.
 */
#include <cstdio>
#include <ctime>
#include <string>

#include "camjob/files.h"
#include "camjob/results.h"
#include "context.h"

namespace zq::zmxcli {

namespace {

// Accepts exactly six fields. The trailing %c matches anything after the seconds, which makes
// sscanf return 7 and rejects the text. Fields are stored tm-style, with the year counted from
// 1900 and the month from zero. For example, "2024-02-29 13:05:00" passes as a leap day and
// becomes Year 124, Month 1, Day 29.
bool ParseDateTime(const std::string& s, ZmxDateTime* d) {
    int y, mo, da, h, mi, se;
    char tail;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &da, &h, &mi, &se, &tail) != 6) return false;
    // Gregorian rule: 2000 is a leap year and 1900 is not, so "1900-02-29" fails the day check
    // below.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1900 || mo < 1 || mo > 12 || da < 1 || da > kDays[mo - 1] + (mo == 2 && leap) || h < 0 || h > 23 ||
        mi < 0 || mi > 59 || se < 0 || se > 59)
        return false;
    *d = ZmxDateTime{};
    d->Year = y - 1900;
    d->Month = mo - 1;
    d->Day = da;
    d->Hour = h;
    d->Minute = mi;
    d->Second = se;
    return true;
}

}  // namespace

// The arguments are checked before Open, so usage errors return without touching the camera.
int CmdClock(Ctx& c) {
    ZmxDateTime d{};
    const bool setNow = c.p.has("set-now");
    const bool set = c.p.has("set");
    if (setNow && set) return Usage(c, "give --set-now or --set, not both");
    if (set && !ParseDateTime(c.p.get("set"), &d))
        return Usage(c, "'" + c.p.get("set") + "' is not a date \"YYYY-MM-DD HH:MM:SS\"");
    if (set) {
        const int year = d.Year + 1900;
        // The model's clock years are known only once the camera is identified, so the year check
        // waits for this callback. It captures c by reference.
        c.beforeOpen = [&c, year](const camjob::Model& m) -> int {
            if (year >= m.firstClockYear() && year <= m.lastClockYear()) return 0;
            c.err() << "zmx: the clock of a " << m.name() << " keeps the years " << m.firstClockYear() << " to "
                    << m.lastClockYear() << "; " << year << " is not among them\n";
            return kExitUsage;
        };
    }
    if (int code = Open(c, false)) return code;
    if (setNow) {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        // A leap second (tm_sec 60) is clamped to 59, the highest second that --set accepts.
        d.Second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
        d.Minute = tm.tm_min;
        d.Hour = tm.tm_hour;
        d.Day = tm.tm_mday;
        d.Month = tm.tm_mon;
        d.Year = tm.tm_year;
    }
    if (setNow || set) {
        // Formatted before the call, so the error message can name the date that was asked for.
        const std::string wanted = DateText(d);
        const uint32_t r = c.api.ZmxSetClock(c.h(), &d);
        // The camera was opened, so this is no usage error any more.
        if (Code(r) == camjob::result::kInvalidArgument) {
            c.err() << "zmx: the camera does not take the date " << wanted << " (" << ResultText(r) << ")\n";
            return Finish(c, kExitCamera);
        }
        if (Code(r) != 0) return Finish(c, CameraFailure(c, "cannot set the clock", r));
    }
    // Read back even after a set, so the output shows what the camera holds.
    ZmxDateTime now{};
    const uint32_t r = c.api.ZmxGetClock(c.h(), &now);
    if (Code(r) != 0) return Finish(c, CameraFailure(c, "cannot read the clock", r));
    c.out() << DateText(now) << "\n";
    return Finish(c, kExitOk);
}

}  // namespace zq::zmxcli
