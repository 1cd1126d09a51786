-- A small plot of the current frame's histogram in a corner of the view.

-- By name: the program's functions exist only once the script's top level has run.
local channels = {
    Gray = {"getHistogramChannelGray", {255, 255, 255}},
    Red = {"getHistogramChannelRed", {255, 64, 64}},
    Green = {"getHistogramChannelGreen", {64, 255, 64}},
    Blue = {"getHistogramChannelBlue", {64, 128, 255}},
}

function onInitialize()
    addListParamater("Channel", "Gray", {"Gray", "Red", "Green", "Blue"})
    addIntParameter("Width", 128, 1024, 256)
    addIntParameter("Height", 50, 600, 120)
    addBoolParameter("Logarithmic", false)
end

local function plot(bins, x, y, width, height, logarithmic)
    local top = 0
    for i = 1, #bins do
        local v = logarithmic and math.log(1 + bins[i]) or bins[i]
        if v > top then
            top = v
        end
    end
    if top <= 0 then
        return
    end
    local barWidth = width / #bins
    for i = 1, #bins do
        local v = logarithmic and math.log(1 + bins[i]) or bins[i]
        local h = height * v / top
        if h >= 0.5 then
            drawFilledRect(x + (i - 1) * barWidth, y + height - h, math.max(barWidth, 1), h)
        end
    end
end

function onRender()
    local width, height = getIntParameter("Width"), getIntParameter("Height")
    local x, y = 10, graphicsHeight() - height - 10

    setColor(0, 0, 0)
    setAlpha(0.5)
    drawFilledRect(x, y, width, height)
    setAlpha(1)
    setColor(128, 128, 128)
    drawRect(x, y, width, height)

    local channel = channels[getListParameter("Channel")]
    local bins = _ENV[channel[1]]()
    if not bins then
        setFont("arial", 14)
        setColor(200, 200, 200)
        drawString("No histogram", x + 8, y + 8)
        return
    end
    setColor(channel[2][1], channel[2][2], channel[2][3])
    plot(bins, x, y, width, height, getBoolParameter("Logarithmic"))
end

-- Switched off: the script holds nothing that would need releasing.
function onClose()
end
