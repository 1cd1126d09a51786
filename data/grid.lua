-- A grid of equal cells over the picture (three by three divides it in thirds).

function onInitialize()
    addIntParameter("Columns", 2, 64, 3)
    addIntParameter("Rows", 2, 64, 3)
    addColorParameter("Color", 0xFFFFFF)
    addFloatParameter("Opacity", 0.1, 1.0, 0.6)
    addIntParameter("Line width", 1, 10, 1)
end

function onRender()
    EnabledRelativeCoordinates()
    local width, height = graphicsWidth(), graphicsHeight()
    DisableRelativeCoordinates()
    if width <= 0 or height <= 0 then
        return
    end
    local left, top = windowPointFromDataPoint(0, 0)
    local right, bottom = windowPointFromDataPoint(width, height)
    local columns, rows = getIntParameter("Columns"), getIntParameter("Rows")
    local lw = getIntParameter("Line width")

    setColor(getColorParameter("Color"))
    setAlpha(getFloatParameter("Opacity"))
    for i = 1, columns - 1 do
        local x = left + (right - left) * i / columns
        drawFilledRect(x - lw / 2, top, lw, bottom - top)
    end
    for j = 1, rows - 1 do
        local y = top + (bottom - top) * j / rows
        drawFilledRect(left, y - lw / 2, right - left, lw)
    end
end

-- Switched off: the script holds nothing that would need releasing.
function onClose()
end
