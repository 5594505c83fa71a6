# Precompiled headers: what nearly every source of a target reads, compiled
# once per target instead of once per unity batch. Each list holds only
# headers that change nothing for a source that does not include them
# (no macros of their own that clash), so a source compiles the same with
# and without them.
set(VARNEL_PCH_STD
    <algorithm> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory> <mutex> <optional>
    <set> <string> <thread> <unordered_map> <utility> <vector>)
set(VARNEL_PCH_QT
    <QApplication> <QHBoxLayout> <QLocale> <QObject> <QPainter> <QPainterPath> <QPointer> <QString>
    <QTimer> <QVBoxLayout> <QWidget>)
set(VARNEL_PCH_TEST <gtest/gtest.h>)

# varnel_precompile(TARGET [QT] [TEST]): the standard library's headers, and
# Qt's and GoogleTest's where asked for.
function(varnel_precompile target)
  cmake_parse_arguments(PCH "QT;TEST" "" "" ${ARGN})
  set(headers ${VARNEL_PCH_STD})
  if(PCH_QT)
    list(APPEND headers ${VARNEL_PCH_QT})
  endif()
  if(PCH_TEST)
    list(APPEND headers ${VARNEL_PCH_TEST})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
