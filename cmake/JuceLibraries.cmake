# The JUCE modules compile once into static libraries that everything links: divova_juce_base holds
# every module the product uses but plug-in hosting and its audio utilities (most of the compile
# time: the GUI, graphics, core, audio formats and devices), and a small library on top of it
# holds juce_audio_processors and juce_audio_utils, whose hosting options differ between the
# product and the test host. divova_add_juce_library(NAME <target> DEFINITIONS <defs...>) builds
# such a top; the product uses divova_juce, the host check builds its own with hosting on.
set(divova_juce_definitions
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    JUCE_MODAL_LOOPS_PERMITTED=1)

function(divova_juce_target_defaults name)
    # Under AddressSanitizer the framework keeps its address checks but not UBSan's: undefined
    # behaviour inside JUCE is not ours to mend, and its checks doubled the modules' compile time.
    if(DIVOVA_ASAN)
        target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
    endif()
    # Consumers see the module headers and the same configuration the modules were built with.
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        VISIBILITY_INLINES_HIDDEN ON
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

add_library(divova_juce_base STATIC)
target_link_libraries(divova_juce_base
    PRIVATE
        juce::juce_gui_extra
        juce::juce_audio_devices
        juce::juce_audio_formats
    PUBLIC
        juce::juce_recommended_config_flags
        divova::system_media)
target_compile_definitions(divova_juce_base PUBLIC ${divova_juce_definitions})
divova_juce_target_defaults(divova_juce_base)

function(divova_add_juce_library name)
    cmake_parse_arguments(ARG "" "" "DEFINITIONS" ${ARGN})
    add_library(${name} STATIC)
    # The two modules' own sources only: linking their JUCE targets would compile every module
    # they depend on again.
    foreach(module juce_audio_processors juce_audio_utils)
        get_target_property(module_sources ${module} INTERFACE_SOURCES)
        get_target_property(module_definitions ${module} INTERFACE_COMPILE_DEFINITIONS)
        target_sources(${name} PRIVATE ${module_sources})
        target_compile_definitions(${name} PUBLIC ${module_definitions})
    endforeach()
    target_link_libraries(${name}
        PRIVATE juce_vst3_headers juce_lilv_headers juce_ara_headers
        PUBLIC divova_juce_base)
    target_compile_definitions(${name} PUBLIC ${ARG_DEFINITIONS})
    divova_juce_target_defaults(${name})
endfunction()

divova_add_juce_library(divova_juce DEFINITIONS
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_LV2=0
    "JucePlugin_Name=\"divova.tovél library\"")

# The JUCE module headers a target's sources see, parsed once per target instead of once per
# source file: about a third of each file's compile time where many files include the large GUI
# headers (the views, the tests); where few files do, compiling the header costs more than it
# saves. Only the modules the target may use: a header left out still compiles where a source
# includes it, just slower.
# divova_precompile(<target> <header>...), e.g. divova_precompile(x juce_core/juce_core.h).
option(DIVOVA_PRECOMPILED_HEADERS "Precompile the JUCE headers of each layer and of the tests" ON)
function(divova_precompile target)
    if(NOT DIVOVA_PRECOMPILED_HEADERS)
        return()
    endif()
    set(headers)
    foreach(header IN LISTS ARGN)
        list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Code that only tests and checks run (the test binary, the stand-in service, the test host's
# framework): its speed does not matter and its compile time does, so it builds at -O1 with line
# tables only, whatever the build type. The product and the benchmarks keep the build type's flags.
function(divova_compile_lightly target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1 -g1>)
endfunction()
