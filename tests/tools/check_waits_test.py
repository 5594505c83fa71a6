#!/usr/bin/env python3
"""The fixed-wait check on small trees of its own: waits for a condition
pass, and a bare pause, a wait expected to time out and a pause outside the
loop around it each fail it with the line that holds them; a pause that says
why it is part of what is tested passes."""
import sys

from planted import Planted


CLEAN = {
    "tests/Varnel/Model/WaitsTests.cpp": """
TEST(Waits, ForTheirCondition) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10'000));
    QTRY_VERIFY_WITH_TIMEOUT(model.ready(), 10'000);
    ASSERT_TRUE(spy.wait(5000));
    for (int look = 0; look < 1000 && !ready(); ++look) std::this_thread::sleep_for(10ms);
    while (!ready())
        QThread::msleep(5);
    for (QDeadlineTimer deadline(8000); !deadline.hasExpired(); QThread::msleep(50)) {
        if (up()) break;
    }
    do {
        ::usleep(1000);
    } while (!ready());
    // QTest::qWait(100) in a comment is no wait, nor is "sleep_for(1s)" in a string.
    const char* text = "QTest::qWait(100)";
    const int many = 10'000;
    const char quote = '"';
    timer.sleep(5);  // some object's own method
}
""",
    "tests/VarnelCore/Helper/Marked.cpp": """
void slowServer() {
    // fixed wait: the server must be slow, that is what is tested
    std::this_thread::sleep_for(600ms);
    ::usleep(100);  // fixed wait: a file time that must differ
}
""",
    "tests/tools/tool_test.py": """
import time
for attempt in range(100):
    if ready():
        break
    time.sleep(0.1)
""",
    "Varnel/Model/Elsewhere.cpp": "void f() { std::this_thread::sleep_for(1s); }\n",
}

checker = Planted(sys.argv[1], CLEAN)
expect = checker.expect


expect("a clean tree", {}, 0, "every test waits for its condition")
expect("a bare qWait", {"tests/Varnel/Map/A.cpp": "void f() {\n    click();\n    QTest::qWait(50);\n}\n"}, 1,
       "tests/Varnel/Map/A.cpp:3: QTest::qWait(50);")
expect("a bare sleep_for", {"tests/VarnelCore/B.cpp": "void f() { std::this_thread::sleep_for(20ms); }\n"}, 1,
       "tests/VarnelCore/B.cpp:1:")
expect("a bare msleep", {"tests/Varnel/Launch/C.cpp": "TEST(A, B) {\n  QThread::msleep(1500);\n}\n"}, 1,
       "tests/Varnel/Launch/C.cpp:2: QThread::msleep(1500);")
expect("a bare usleep", {"tests/support/D.h": "inline void f() { ::usleep(25'000); }\n"}, 1, "tests/support/D.h:1:")
expect("a pause after the loop, not in it",
       {"tests/Varnel/E.cpp": "void f() {\n    for (int i = 0; i < 3; ++i) {\n        poke(i);\n    }\n"
                              "    QTest::qWait(5);\n}\n"}, 1, "tests/Varnel/E.cpp:5:")
expect("a pause in an if after a loop's one-line body",
       {"tests/Varnel/F.cpp": "void f() {\n    for (int i = 0; i < 3; ++i) poke(i);\n"
                              "    if (slow) std::this_thread::sleep_for(1s);\n}\n"}, 1, "tests/Varnel/F.cpp:3:")
expect("a signal expected not to come",
       {"tests/Varnel/G.cpp": "void f() {\n    EXPECT_FALSE(changed.wait(300));\n}\n"}, 1,
       "tests/Varnel/G.cpp:2: EXPECT_FALSE(changed.wait(300));")
expect("a future expected to time out",
       {"tests/VarnelCore/H.cpp": "void f() {\n    EXPECT_EQ(ran.wait_for(500ms), std::future_status::timeout);\n}\n"},
       1, "tests/VarnelCore/H.cpp:2:")
expect("a reason two lines up does not count",
       {"tests/Varnel/I.cpp": "// fixed wait: too far\n\nvoid f() { QTest::qWait(9); }\n"}, 1, "tests/Varnel/I.cpp:3:")
expect("a bare time.sleep in Python", {"tests/tools/j_test.py": "import time\nbuild()\ntime.sleep(0.05)\n"}, 1,
       "tests/tools/j_test.py:3: time.sleep(0.05)")

checker.finish()
