# The library marks check on a small tree of its own: calls with a mark beside them in their function, or a reason
# why no memory of ours is handed over, pass; each call that hands memory to a library with no mark in its function
# makes the check fail, naming the file, the line and what the library does.
#   cmake -DCHECK=<tools/check-library-marks.cmake> -DWORK_DIR=<empty folder> -P LibraryMarksCheckTest.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/CheckCases.cmake)

function(make_tree root)
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/lib/media/Jpeg.cpp
       "void rows(jpeg_compress_struct* c, JSAMPROW row, size_t bytes)\n{\n"
       "    threadmarks::libraryReads(row, bytes);\n    jpeg_write_scanlines(c, &row, 1);\n}\n")
  file(WRITE ${root}/src/view/Upload.cpp
       "#include <QPainter>\nvoid upload(QImage& target, const QImage& part)\n{\n    QPainter p(&target);\n"
       "    qtWrites(target, part.rect());\n    p.drawImage(0, 0, part);\n}\n"
       "void store()\n{\n    // unmarked: the driver allocates the store.\n"
       "    glBufferData(GL_PIXEL_UNPACK_BUFFER, size, nullptr, GL_STREAM_DRAW);\n}\n")
  # Our own graphics' drawImage, in a file that does not use QPainter, is not Qt's.
  file(WRITE ${root}/lib/gui/Button.cpp "void Button::draw(Graphics& g)\n{\n    g.drawImage(icon_.get(), 0, 0);\n}\n")
endfunction()

# A mark of another function, closed before the call, does not count. (No semicolons: they would split the list.)
set(other_function "void a()\n{\n    threadmarks::libraryReads(p, n)\n}\nvoid b()\n{\n    png_write_row(png, row)\n}")
set(cases
  "lib/media/Tiff.cpp|ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1|lib/media/Tiff.cpp:1: libtiff reads the row handed to it"
  "src/view/Paint.cpp|#include <QPainter>\nvoid f(QPainter* painter_) { painter_->drawImage(QPointF(x, y), image, source) }|src/view/Paint.cpp:2: QPainter reads the picture"
  "src/view/Grab.cpp|f->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, grabbed.bits())|src/view/Grab.cpp:1: Mesa writes the pixels"
  "lib/cam/Stream.cpp|arv_stream_push_buffer(stream, b)|lib/cam/Stream.cpp:1: Aravis fills the buffer"
  "lib/media/Encode.cpp|int rc = avcodec_send_frame(encoder, f)|lib/media/Encode.cpp:1: the encoder reads the frame"
  "lib/media/Png.cpp|${other_function}|lib/media/Png.cpp:7: libpng reads the rows"
  "lib/media/Why.cpp|// unmarked:\nglTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, f, t, p)|lib/media/Why.cpp:2: Mesa copies the pixels"
)
check_tree_cases(make_tree "calls whose hand-offs are marked" "${cases}" "library marks check")
