/*
 * Recursive helpers that compare two XML trees by name, text and ordered children, and measure a
 * tree's depth.
 */
#pragma once
// Comparing and measuring XML trees.

#include "fuzzinput.h"

#include "common/xmldoc.h"

namespace trevant::fuzz {

inline bool SameTree(const TXmlNode &a, const TXmlNode &b)
{
    if (a.name() != b.name() || a.text() != b.text() || a.childCount() != b.childCount())
        return false;
    for (qsizetype i = 0; i < a.childCount(); ++i)
        if (!SameTree(a.child(i), b.child(i)))
            return false;
    return true;
}

inline bool SameDocument(const TXmlDocument &a, const TXmlDocument &b)
{
    if (a.hasRoot() != b.hasRoot())
        return false;
    // Two documents without a root are the same; otherwise the roots' trees decide.
    return !a.hasRoot() || SameTree(*a.root(), *b.root());
}

inline int Depth(const TXmlNode &n)
{
    int deepest = 0;
    for (const TXmlNode &c : n.children())
        deepest = std::max(deepest, Depth(c));
    // A leaf has depth 1; each level above adds one.
    return deepest + 1;
}

} // namespace trevant::fuzz
