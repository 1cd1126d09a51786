#pragma once

namespace app {

// What the histogram plug-in takes of a device: the image type of its frames, which decides the channels it
// offers. VideoDeviceController implements it; GUI thread.
class IHistogramSource {
public:
    virtual ~IHistogramSource() = default;

    virtual int getImageType() = 0;
};

} // namespace app
