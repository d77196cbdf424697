/*
 * Model wraps a camera type code from 2 to 8 and derives from it the family, the display name and
 * the range of years its clock accepts. Codes 2 and 3 are ZM-1, 4 to 6 ZM-2, 7 ZM-50 and 8 ZM-70.
 */
#include "camjob/model.h"

namespace zq::camjob {

std::optional<Model> Model::FromTypeCode(uint16_t typeCode) {
    if (typeCode < 2 || typeCode > 8) return std::nullopt;
    return Model(typeCode);
}

// Never fails and reads only the first two bytes: {4, 2, ...} gives type 6, {3, 0, ...} gives 2,
// and any first byte other than 3, 4 or 5 gives type 8.
Model Model::FromIdentity(const uint8_t identity[4]) {
    switch (identity[0]) {
    case 3: return Model(identity[1] == 1 ? 3 : 2);
    case 4: return Model(identity[1] == 1 ? 5 : identity[1] == 2 ? 6 : 4);
    case 5: return Model(7);
    default: return Model(8);
    }
}

Family Model::family() const {
    if (typeCode_ <= 3) return Family::Zm1;
    if (typeCode_ <= 6) return Family::Zm2;
    if (typeCode_ == 7) return Family::Zm50;
    return Family::Zm70;
}

const char* Model::name() const {
    switch (family()) {
    case Family::Zm1: return "ZM-1";
    case Family::Zm2: return "ZM-2";
    case Family::Zm50: return "ZM-50";
    case Family::Zm70: return "ZM-70";
    }
    return "ZM-70";
}

int Model::firstClockYear() const {
    switch (family()) {
    case Family::Zm1: return 1997;
    case Family::Zm2: return 1998;
    case Family::Zm50: return 1999;
    case Family::Zm70: return 2000;
    }
    return 2000;
}

int Model::lastClockYear() const {
    switch (family()) {
    case Family::Zm1: return 2049;
    case Family::Zm2: return 2096;
    case Family::Zm50: return 2098;
    case Family::Zm70: return 2099;
    }
    return 2099;
}

}  // namespace zq::camjob
