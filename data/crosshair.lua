-- A crosshair through the centre of the picture, with an optional circle around the centre.

function onInitialize()
    addColorParameter("Color", 0xFF3030)
    addIntParameter("Line width", 1, 20, 2)
    addBoolParameter("Show circle", true)
    addIntParameter("Circle radius", 4, 2000, 60)
end

function onRender()
    EnabledRelativeCoordinates()
    local width, height = graphicsWidth(), graphicsHeight()
    DisableRelativeCoordinates()
    if width <= 0 or height <= 0 then
        return
    end
    -- The picture's corners in the window: the cross spans the picture, not the whole view.
    local left, top = windowPointFromDataPoint(0, 0)
    local right, bottom = windowPointFromDataPoint(width, height)
    local cx, cy = (left + right) / 2, (top + bottom) / 2
    local lw = getIntParameter("Line width")

    setColor(getColorParameter("Color"))
    drawFilledRect(left, cy - lw / 2, right - left, lw)
    drawFilledRect(cx - lw / 2, top, lw, bottom - top)
    if getBoolParameter("Show circle") then
        local radius = getIntParameter("Circle radius") * (right - left) / width
        setLineWidth(lw)
        drawCircle(cx - radius, cy - radius, 2 * radius, 2 * radius)
    end
end

-- Switched off: the script holds nothing that would need releasing.
function onClose()
end
