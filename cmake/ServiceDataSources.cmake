# The service-layer sources that read what the service sends (records, the version file, wire
# text): part of divova_service, and what the fuzz target (a project of its own) builds.
# Paths relative to the project's root.
set(DIVOVA_SERVICE_DATA_SOURCES
    service/Records.cpp
    service/Language.cpp
    service/VersionText.cpp
    service/WireText.cpp)
