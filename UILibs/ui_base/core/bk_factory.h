// Layout tags to elements.
#pragma once

class CBkWnd;

// A new element for the tag (exact, case-sensitive), not yet placed or loaded; the caller owns it.
// Null for a tag no maker knows, including the tags of controls that are not built into this
// program and the child-only tags their parents make themselves ("pan", "radio", "list_row", ...).
CBkWnd* BkCreateElementByTag(const char* tag);

using BkElementMaker = CBkWnd* (*)(const char* tag);
// Puts a maker in the factory for the tag: it replaces the slot of a known tag, or answers a new tag
// after all others. For element classes that live outside this library (and test probes); a null
// maker makes the tag unknown again.
void BkRegisterElementMaker(const char* tag, BkElementMaker maker);
