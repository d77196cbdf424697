# Preparing files for the camera, against the real image libraries; the
# pictures come from the image library tests' sample makers, the camera
# of the send loop is the in-process one of the other camjob tests.
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(TIFF REQUIRED)
pkg_check_modules(PREPARE_TEST_LIBEXIF REQUIRED IMPORTED_TARGET libexif)
zq_test(camjob_prepare_tests
    SOURCES prepare_test.cpp prepare_send_test.cpp fake_camera.cpp ../imaging/samples.cpp
    LIBS camjob exifkit k4zconv zqplatform JPEG::JPEG PNG::PNG TIFF::TIFF PkgConfig::PREPARE_TEST_LIBEXIF
    LABELS camjob)
target_include_directories(camjob_prepare_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../imaging)
