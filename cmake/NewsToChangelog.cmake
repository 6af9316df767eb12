# Turns NEWS into a Debian changelog, the file dpkg-parsechangelog and lintian
# read:
#
#   cmake -D NEWS=NEWS -D OUTPUT=changelog -D PACKAGE=pellory
#         -D "MAINTAINER=Name <address>" -P cmake/NewsToChangelog.cmake
#
# Every release of NEWS, "VERSION (YYYY-MM-DD)" and its indented notes,
# becomes an entry
#
#   PACKAGE (VERSION) unstable; urgency=medium
#
#     NOTES
#
#    -- MAINTAINER  Www, DD Mmm YYYY 12:00:00 +0000
#
# in the same order. The lines in front of the first release are left out; an
# unindented line that is no release line fails, as does a NEWS without a
# release. Noon UTC is the same day wherever the changelog is read.
cmake_minimum_required(VERSION 3.20)

foreach(var NEWS OUTPUT PACKAGE MAINTAINER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "NewsToChangelog: -D ${var}=... is missing")
  endif()
endforeach()

# The date as RFC 5322 has it (date -R): "Tue, 22 Dec 2026 12:00:00 +0000".
# The day of the week by Sakamoto's method.
function(rfc5322_date year month day out)
  math(EXPR m "${month}")
  math(EXPR d "${day}")
  if(m LESS 1 OR m GREATER 12 OR d LESS 1 OR d GREATER 31)
    message(FATAL_ERROR "NewsToChangelog: ${NEWS}: no date: ${year}-${month}-${day}")
  endif()
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  math(EXPR i "${m} - 1")
  list(GET offsets ${i} offset)
  list(GET months ${i} month_name)
  set(y ${year})
  if(m LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR w "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${d}) % 7")
  list(GET weekdays ${w} weekday)
  set(${out} "${weekday}, ${day} ${month_name} ${year} 12:00:00 +0000" PARENT_SCOPE)
endfunction()

# Adds the release read so far, if any, to the changelog.
macro(add_release)
  if(entry)
    string(REGEX REPLACE "^\n+" "" notes "${notes}")
    string(REGEX REPLACE "\n+$" "" notes "${notes}")
    if(notes STREQUAL "")
      message(FATAL_ERROR "NewsToChangelog: ${NEWS}: release ${version} has no notes")
    endif()
    if(changelog)
      string(APPEND changelog "\n")
    endif()
    string(APPEND changelog "${entry}\n\n${notes}\n\n${trailer}\n")
  endif()
endmacro()

file(STRINGS "${NEWS}" lines ENCODING UTF-8)
set(changelog "")
set(entry "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([0-9][^ ]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
    set(next_version ${CMAKE_MATCH_1})
    rfc5322_date(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} date)
    add_release()
    set(version ${next_version})
    set(entry "${PACKAGE} (${version}) unstable; urgency=medium")
    set(trailer " -- ${MAINTAINER}  ${date}")
    set(notes "")
  elseif(NOT entry)
    # The lines in front of the first release.
  elseif(line STREQUAL "" OR line MATCHES "^  ")
    string(APPEND notes "${line}\n")
  else()
    message(FATAL_ERROR "NewsToChangelog: ${NEWS}: neither a release nor indented: ${line}")
  endif()
endforeach()
add_release()
if(NOT changelog)
  message(FATAL_ERROR "NewsToChangelog: ${NEWS} names no release (\"VERSION (YYYY-MM-DD)\")")
endif()
file(WRITE "${OUTPUT}" "${changelog}")
