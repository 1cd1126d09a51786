/*
 * Multiplies a further affine map into a Transform.
 */
#include "orvix/Transform.h"

namespace orvix {

void Transform::compose(float an, float bn, float cn, float dn, float txn, float tyn)
{
    // The results wait in locals because later formulas still read the old members. Scale 2 with
    // tx 10, composed with a move of 5, gives tx 2 * 5 + 10 = 20.
    const float a2 = a * an + c * bn;
    const float b2 = b * an + d * bn;
    const float c2 = a * cn + c * dn;
    const float d2 = b * cn + d * dn;
    const float tx2 = a * txn + c * tyn + tx;
    const float ty2 = b * txn + d * tyn + ty;
    a = a2;
    b = b2;
    c = c2;
    d = d2;
    tx = tx2;
    ty = ty2;
    updateIdentity();
}

} // namespace orvix
