# Fails when a source file under src/ or lib/ calls a library that reads or writes memory we hand it, and no mark
# for the thread sanitizer stands beside the call. Those libraries are not built with the sanitizer (or are passed
# over by tools/tsan.supp), so their accesses to our memory are invisible to it: the access must be told as ours,
# through lib/threadmarks (threadmarks::libraryReads..., libraryWrites...) or src/liveview_qt/QImageAccess.h
# (qtReads, qtWrites, qtReleases). "Beside" is the 30 lines before the call or the 8 after it (the call's line
# too) within the call's function, so one mark may serve the calls of one hand-off. A call that hands over no memory of ours says why in a comment within the same lines:
#   // unmarked: <reason>
# The calls checked are the ones listed below; a new kind of hand-off is added to the list with its first mark.
#   cmake -DSOURCE_DIR=<source tree> -P tools/check-library-marks.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# Each entry: a regular expression of the call, @, and what the library does with the memory.
set(calls
  "glTexImage2D\\(@Mesa copies the pixels handed to it"
  "glTexSubImage2D\\(@Mesa copies the pixels handed to it"
  "glBufferData\\(@Mesa copies the data handed to it"
  "glBufferSubData\\(@Mesa copies the data handed to it"
  "glReadPixels\\(@Mesa writes the pixels into our buffer"
  "glMapBuffer(Range)?\\(@Mesa's mapped buffer is written by us and read by Mesa"
  "(->|\\.)drawImage\\(@QPainter reads the picture and writes its target"
  "arv_stream_push_buffer\\(@Aravis fills the buffer on its stream thread"
  "arv_buffer_new(_full)?\\(@Aravis fills memory of ours"
  "avcodec_send_frame\\(@the encoder reads the frame on its own threads"
  "sws_scale\\(@swscale reads and writes the pictures handed to it"
  "x264_encoder_encode\\(@libx264 reads the picture on its own threads"
  "jpeg_write_scanlines\\(@libjpeg reads the rows handed to it"
  "jpeg_read_scanlines\\(@libjpeg writes the rows handed to it"
  "png_write_rows?\\(@libpng reads the rows handed to it"
  "png_read_(rows?|image)\\(@libpng writes the rows handed to it"
  "TIFFWriteScanline\\(@libtiff reads the row handed to it"
  "TIFFReadScanline\\(@libtiff writes the row handed to it"
)
set(mark_regex "threadmarks::library(Reads|Writes)|qt(Reads|Writes|Releases)\\(|// unmarked: [^ ]")
set(lines_before 30)
set(lines_after 8)

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h
     ${SOURCE_DIR}/lib/*.cpp ${SOURCE_DIR}/lib/*.h ${SOURCE_DIR}/lib/*.c)
list(SORT sources)

set(faults 0)
foreach(source IN LISTS sources)
  # The marks' own header declares the functions it marks for.
  if(source MATCHES "^lib/threadmarks/")
    continue()
  endif()
  file(READ ${SOURCE_DIR}/${source} text)
  set(any FALSE)
  foreach(entry IN LISTS calls)
    string(REPLACE "@" ";" fields "${entry}")
    list(GET fields 0 call)
    if(text MATCHES "${call}")
      set(any TRUE)
      break()
    endif()
  endforeach()
  if(NOT any)
    continue()
  endif()
  # QPainter's drawImage is told apart from our graphics' own by the file's use of QPainter.
  string(FIND "${text}" "QPainter" uses_painter)
  # Lines as a list: the list separator and brackets would split or join them, so they are masked first.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(LENGTH lines count)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    # Comments are not calls (a declaration of drawImage has no object before it).
    if(line MATCHES "^[ \t]*//")
      continue()
    endif()
    foreach(entry IN LISTS calls)
      string(REPLACE "@" ";" fields "${entry}")
      list(GET fields 0 call)
      list(GET fields 1 what)
      if(NOT line MATCHES "${call}")
        continue()
      endif()
      if(call MATCHES "drawImage" AND uses_painter EQUAL -1)
        continue()
      endif()
      # The lines around the call within its function: clang-format closes a function at the first column.
      set(marked FALSE)
      math(EXPR index "${number} - 1")
      math(EXPR first "${number} - 1 - ${lines_before}")
      while(index GREATER first AND index GREATER 0)
        math(EXPR index "${index} - 1")
        list(GET lines ${index} near)
        if(near MATCHES "^}")
          break()
        endif()
        if(near MATCHES "${mark_regex}")
          set(marked TRUE)
          break()
        endif()
      endwhile()
      math(EXPR index "${number} - 2")
      math(EXPR last "${number} - 1 + ${lines_after}")
      while(NOT marked AND index LESS last)
        math(EXPR index "${index} + 1")
        if(NOT index LESS count)
          break()
        endif()
        list(GET lines ${index} near)
        if(near MATCHES "${mark_regex}")
          set(marked TRUE)
        elseif(near MATCHES "^}")
          break()
        endif()
      endwhile()
      if(NOT marked)
        string(STRIP "${line}" shown)
        string(REPLACE "<semicolon>" ";" shown "${shown}")
        string(REPLACE "<open>" "[" shown "${shown}")
        string(REPLACE "<close>" "]" shown "${shown}")
        message("${source}:${number}: ${what}, and no thread sanitizer mark stands beside the call: ${shown}")
        math(EXPR faults "${faults} + 1")
      endif()
      break()
    endforeach()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} library call(s) that reach memory of ours carry no thread sanitizer mark")
endif()
