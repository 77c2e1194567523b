# The service-layer sources that read what the service sends, and what the fuzz target (a project
# of its own) builds. Paths relative to the project's root.
# Text from the wire and JSON (divova_wire, which the stand-in shares).
set(DIVOVA_WIRE_SOURCES
    service/WireText.cpp
    service/Json.cpp)
# The records and the version file (part of divova_service).
set(DIVOVA_RECORD_SOURCES
    service/Records.cpp
    service/Language.cpp
    service/VersionText.cpp)
set(DIVOVA_SERVICE_DATA_SOURCES ${DIVOVA_WIRE_SOURCES} ${DIVOVA_RECORD_SOURCES})
