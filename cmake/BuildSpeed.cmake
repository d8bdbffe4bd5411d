# Shorter builds, with the standard means: the compiler launcher ccache when it is installed, and
# the Qt headers that most sources include precompiled once per header set and shared by every
# target that uses that set (GCC; other compilers build without them).

option(MORVANTIDE_CCACHE "Compile through ccache when it is installed" ON)
if(MORVANTIDE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(MORVANTIDE_CCACHE_PROGRAM ccache)
  if(MORVANTIDE_CCACHE_PROGRAM)
    # Precompiled headers are cached only with these sloppiness settings.
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        ${MORVANTIDE_CCACHE_PROGRAM})
  endif()
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(morvantide_pch_default ON)
else()
  set(morvantide_pch_default OFF)
endif()
option(MORVANTIDE_PCH "Precompile the common Qt and standard headers" ${morvantide_pch_default})

# Each set lists headers of the modules its users link, and nothing that reads a per-target
# macro (such as the test library's), so one precompiled copy serves every user of the set.
set(MORVANTIDE_PCH_HEADERS_core
    <algorithm> <chrono> <cmath> <functional> <memory> <optional> <utility> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QHash> <QJsonArray>
    <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer> <QProcess> <QRegularExpression>
    <QSet> <QSettings> <QString> <QStringList> <QTimeZone> <QTimer> <QUrl> <QUrlQuery>
    <QNetworkAccessManager> <QNetworkReply>)
set(MORVANTIDE_PCH_HEADERS_gui ${MORVANTIDE_PCH_HEADERS_core}
    <QColor> <QFont> <QGuiApplication> <QImage> <QPainter> <QPainterPath> <QScreen> <QWindow>)
set(MORVANTIDE_PCH_HEADERS_widgets ${MORVANTIDE_PCH_HEADERS_gui}
    <QAccessible> <QApplication> <QKeyEvent> <QMenu> <QScrollArea> <QScrollBar> <QVBoxLayout>
    <QWidget>)
set(MORVANTIDE_PCH_LIBS_core Qt6::Core Qt6::Network)
set(MORVANTIDE_PCH_LIBS_gui Qt6::Core Qt6::Network Qt6::Gui)
set(MORVANTIDE_PCH_LIBS_widgets Qt6::Core Qt6::Network Qt6::Gui Qt6::Widgets)

# morvantide_precompile(<target> <core|gui|widgets>): the target's sources start from the
# precompiled headers of that set. The target must link every module of the set (and may link
# more): GCC uses a precompiled header only where each macro defined when it was made, such as
# QT_NETWORK_LIB, is defined the same way.
function(morvantide_precompile target set)
  if(NOT MORVANTIDE_PCH)
    return()
  endif()
  set(holder morvantide_pch_${set})
  if(NOT TARGET ${holder})
    file(WRITE ${CMAKE_BINARY_DIR}/pch/${set}.cpp "// The precompiled headers' own object.\n")
    add_library(${holder} STATIC ${CMAKE_BINARY_DIR}/pch/${set}.cpp)
    set_target_properties(${holder} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${holder} PRIVATE ${MORVANTIDE_PCH_LIBS_${set}})
    target_precompile_headers(${holder} PRIVATE ${MORVANTIDE_PCH_HEADERS_${set}})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

# True in <out> when <target> links Qt Widgets, directly or through the libraries it links.
function(morvantide_links_widgets out)
  set(pending ${ARGN})
  set(seen)
  set(found FALSE)
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(item STREQUAL "Qt6::Widgets" OR item STREQUAL "Qt::Widgets")
      set(found TRUE)
      break()
    endif()
    if(TARGET ${item} AND item MATCHES "^morvantide")
      get_target_property(links ${item} LINK_LIBRARIES)
      get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
      foreach(link IN LISTS links interface)
        if(link AND NOT link MATCHES "NOTFOUND$" AND NOT link MATCHES "^\\$<")
          list(APPEND pending ${link})
        endif()
      endforeach()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
