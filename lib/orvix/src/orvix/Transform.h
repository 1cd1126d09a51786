#pragma once

namespace orvix {

// Affine transform: (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty).
struct Transform {
    float a = 1.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 1.0f;
    float tx = 0.0f;
    float ty = 0.0f;
    bool notIdentity = false;

    // Recomputes notIdentity from the six values (exact comparison).
    void updateIdentity() { notIdentity = !(a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0); }
    // this = this * n: n acts first, in the caller's local coordinates.
    void compose(float an, float bn, float cn, float dn, float txn, float tyn);
    float mapX(float x, float y) const { return a * x + c * y + tx; }
    float mapY(float x, float y) const { return b * x + d * y + ty; }
};

} // namespace orvix
