#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Camera files made with the image library's producers, as each model's
// camera holds them, written into the folder camsim serves.
namespace fetchtest {

struct CameraModel {
    const char* name;  // as the settings name it
    uint16_t family;   // the camera's model family
    std::vector<std::string> kinds;  // extensions of the kinds it keeps
};

const std::vector<CameraModel>& CameraModels();
const CameraModel& ModelNamed(const std::string& name);

// One file of the kind; seed varies the picture.
std::string MakeCameraFile(uint16_t family, const std::string& kind, int seed);

// Files "PIC00001.<kind>" ... for the kinds in order, written into dir;
// name -> bytes.
std::map<std::string, std::string> WriteCameraFiles(uint16_t family, const std::vector<std::string>& kinds,
                                                    const std::string& dir);

}  // namespace fetchtest
