#!/usr/bin/env python3
"""The layer checker on small trees of its own: a clean tree passes, and an
include that points up, one between siblings and an area the table does not
know each fail it with the line that names them, in the application and in
its tests alike."""
import sys

from planted import Planted


CLEAN = {
    "VarnelCore/Index/ScanIndex.h": '#include "VarnelCore/Platform/Text.h"\n',
    "Varnel/Model/ScanModel.h": '#include "Varnel/Design/Formats.h"\n#include "VarnelCore/Index/ScanIndex.h"\n',
    "Varnel/Map/MapPane.cpp": '#include "Varnel/Model/MapState.h"\n',
    "Varnel/Windows/ScanView.cpp": '#include "Varnel/Map/MapPane.h"\n#include "Varnel/Outline/OutlineView.h"\n',
    "Varnel/VarnelApp.cpp": '#include "Varnel/Windows/Scenes.h"\n#include "Varnel/VarnelApp.h"\n',
    "tests/Varnel/Model/AppModelFixture.h": '#include "Varnel/Model/AppModel.h"\n#include "support/TempFolder.h"\n',
    "tests/Varnel/Windows/ScanViewTests.cpp": '#include "Varnel/Windows/ScanView.h"\n'
                                              '#include "tests/Varnel/Model/AppModelFixture.h"\n',
    "tests/Varnel/MapRender/RendererTests.cpp": '#include "Varnel/Map/MapRenderer.h"\n'
                                                '#include "tests/Varnel/Model/AppModelFixture.h"\n',
    "tests/Varnel/Launch/LaunchTests.cpp": '#include "Varnel/VarnelApp.h"\n'
                                           '#include "tests/Varnel/Windows/WindowFixture.h"\n',
}

checker = Planted(sys.argv[1], CLEAN)
expect = checker.expect


expect("a clean tree", {}, 0, "every include points down")
expect("the model including a window", {"Varnel/Model/AppModel.cpp": '#include "Varnel/Windows/ScanWindow.h"\n'}, 1,
       "Varnel/Model/AppModel.cpp:1: Varnel/Windows/ScanWindow.h: Model may not include Windows")
expect("a pane including a sibling", {"Varnel/Map/MapCanvas.cpp": '#include "Varnel/Outline/OutlineCell.h"\n'}, 1,
       "Map may not include Outline")
expect("a pane including the application", {"Varnel/Find/FindPane.cpp": '#include "Varnel/VarnelApp.h"\n'}, 1,
       "Find may not include Varnel/VarnelApp.h")
expect("an area without a place", {"Varnel/Gadgets/Gadget.cpp": '#include "Varnel/Design/Formats.h"\n'}, 1,
       "the area Gadgets has no place in the layer table")
expect("a model test including a window",
       {"tests/Varnel/Model/RoutingTests.cpp": '#include "Varnel/Windows/Scenes.h"\n'}, 1,
       "tests/Varnel/Model/RoutingTests.cpp:1: Varnel/Windows/Scenes.h: Model may not include Windows")
expect("a test including a sibling's test support",
       {"tests/Varnel/Outline/OutlineFixture.h": '#include "tests/Varnel/Map/MapFixture.h"\n'}, 1,
       "tests/Varnel/Outline/OutlineFixture.h:1: tests/Varnel/Map/MapFixture.h: Outline may not include Map")
expect("a drawing test including what stands above the map",
       {"tests/Varnel/MapRender/CanvasTests.cpp": '#include "Varnel/Windows/ScanView.h"\n'}, 1,
       "Map may not include Windows")
expect("a test folder without a place",
       {"tests/Varnel/Gadgets/GadgetTests.cpp": '#include "Varnel/Design/Formats.h"\n'}, 1,
       "the area Gadgets has no place in the layer table")
expect("the core including Qt", {"VarnelCore/Map/MapLayout.cpp": '#include <QString>\n'}, 1,
       "the core includes no Qt")

checker.finish()
