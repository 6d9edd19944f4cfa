/*
 * Builds against the installed headers and library and exercises them. A value parsed from text
 * goes through the bridge's bus and back, and an undo gesture is pushed and then dropped. It exits
 * with 0 when every check holds, 1 when parsing fails and 2 otherwise.
 */
#include <zravedit/bridge.h>
#include <zravedit/playerlib.h>
#include <zravedit/scenelib.h>

#include <cstdio>
#include <cstring>

int main()
{
    bg::InitBridge(0, nullptr);
    Value v;
    if (!v.read("[rect]x:1;y:2;w:3;h:4"))
        return 1;
    CD->bus->post("consumer", bg::Value::fromString(v.write().c_str()), 0);
    const bg::Value back = CD->bus->read("consumer", bg::Value());
    std::printf("%s\n", back.text());
    // A transient gesture dropped again, as outside callers do around a drag.
    zra::UndoController undo;
    int redone = 0;
    undo.pushCallback("transient", nullptr, nullptr, [](void* n) { ++*static_cast<int*>(n); }, &redone);
    undo.ignoreLast();
    // The round trip must give back the exact text, and ignoreLast must have run the callback once
    // and left nothing to undo.
    const bool ok = back.text() && std::strcmp(back.text(), "[rect]x:1;y:2;w:3;h:4") == 0 && zr::gcd(12, 18) == 6 &&
                    redone == 1 && undo.count() == 0;
    bg::UninitBridge();
    return ok ? 0 : 2;
}
