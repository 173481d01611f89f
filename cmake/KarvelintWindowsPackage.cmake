# The Windows distribution: `cpack -G ZIP` in the build folder makes
# karvelint-<version>-win32.zip with bin/ (karvelint.dll, its runtime DLLs,
# karvelint-sum.exe), include/karvelint.h and lib/libkarvelint.dll.a.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME karvelint)
set(CPACK_PACKAGE_VENDOR karvelint)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
include(CPack)
