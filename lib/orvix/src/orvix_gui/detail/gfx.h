#pragma once

// The one place where the GUI pulls in the drawing layer's public types.
#include "orvix/Color.h"
#include "orvix/Graphics.h"
#include "orvix/Image.h"
#include "orvix/ImageFont.h"
#include "orvix/Rect.h"
#include "orvix/Services.h"
#include "orvix/Vec2.h"
