-- The date and time in a box at a corner of the view, for pictures that must show when they were taken.

function onInitialize()
    addListParamater("Corner", "Top left", {"Top left", "Top right", "Bottom left", "Bottom right"})
    addListParamater("Format", "%Y-%m-%d %H:%M:%S", {"%Y-%m-%d %H:%M:%S", "%H:%M:%S", "%d.%m.%Y %H:%M"})
    addIntParameter("Font size", 8, 72, 20)
    addColorParameter("Text color", 0xFFFFFF)
    addBoolParameter("Background", true)
end

function onRender()
    local text = os.date(getListParameter("Format"))
    setFont("arial", getIntParameter("Font size"))
    local textWidth, textHeight = textSize(text)
    local margin, padding = 10, 6
    local boxWidth, boxHeight = textWidth + 2 * padding, textHeight + 2 * padding

    local corner = getListParameter("Corner")
    local x, y = margin, margin
    if corner == "Top right" or corner == "Bottom right" then
        x = graphicsWidth() - boxWidth - margin
    end
    if corner == "Bottom left" or corner == "Bottom right" then
        y = graphicsHeight() - boxHeight - margin
    end

    if getBoolParameter("Background") then
        setColor(0, 0, 0)
        setAlpha(0.6)
        drawFilledRect(x, y, boxWidth, boxHeight)
    end
    setAlpha(1)
    setColor(getColorParameter("Text color"))
    drawString(text, x + padding, y + padding)
end

-- Switched off: the script holds nothing that would need releasing.
function onClose()
end
