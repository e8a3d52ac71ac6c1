// Anchors a family of precompiled headers; compiles to nothing.
