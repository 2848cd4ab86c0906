# The hardening a distribution builds its packages with, for every program and library:
# stack protector (-fstack-protector-strong), FORTIFY's checked string and memory calls
# (-D_FORTIFY_SOURCE=2, where the build is optimised, for it needs the optimiser's object
# sizes, and not with the sanitizers, which check those calls themselves), full RELRO
# (-z relro -z now: the relocations are made at start and then made read-only) and
# position-independent executables.
#
# ALBUMDESK_HARDENING is ON unless CFLAGS, CXXFLAGS or LDFLAGS is set in the environment
# when the build folder is first configured: flags from there are a packager's (such as
# dpkg-buildflags gives), who chooses the hardening with them, and they are used as they
# stand. -DALBUMDESK_HARDENING=ON or OFF decides either way.
if(DEFINED ENV{CFLAGS} OR DEFINED ENV{CXXFLAGS} OR DEFINED ENV{LDFLAGS})
  set(ad_hardening_default OFF)
else()
  set(ad_hardening_default ON)
endif()
option(ALBUMDESK_HARDENING "Build with the usual hardening flags (stack protector, FORTIFY, full RELRO, PIE)"
       ${ad_hardening_default})

# Whether the build's code calls FORTIFY's checked functions (for the test that reads the
# binaries back).
set(AD_FORTIFIED OFF)
if(ALBUMDESK_HARDENING)
  add_compile_options(-fstack-protector-strong)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  # With CMAKE_POSITION_INDEPENDENT_CODE, executables are then linked with -pie.
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" ad_build_type)
  if(ad_build_type MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$" AND NOT (ALBUMDESK_SANITIZE OR ALBUMDESK_FUZZ))
    # A compiler that defines a level of its own gets this one without a warning.
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
    set(AD_FORTIFIED ON)
  endif()
endif()
