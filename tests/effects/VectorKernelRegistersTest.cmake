# The FFT and spectrum kernels, as compiled, move no vector register to or from the stack: each
# path's butterflies and products keep their values in the registers its processor has (16 xmm
# for sse2, 16 ymm for avx2, 32 zmm for avx512). A spill there costs more than the arithmetic it
# serves, and the benchmark would show it only on a processor of that kind.
#   cmake -DOBJDUMP=<objdump> -DOBJECTS=<object;...> -P VectorKernelRegistersTest.cmake

cmake_minimum_required(VERSION 3.22)

set(checked 0)
set(report "")
foreach(object IN LISTS OBJECTS)
    if(NOT object MATCHES "(R4FftKernels|R4FftSplitKernels|SpectrumKernels)\\.cpp\\.o(bj)?$")
        continue()
    endif()
    math(EXPR checked "${checked} + 1")
    execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn -C "${object}"
                    OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${OBJDUMP} could not read ${object}")
    endif()
    string(REPLACE ";" "," listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(function "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
            set(function "${CMAKE_MATCH_1}")
        elseif(line MATCHES "[xyz]mm[0-9]+.*\\(%rsp\\)|\\(%rsp\\).*[xyz]mm[0-9]+")
            get_filename_component(name "${object}" NAME)
            string(APPEND report "  ${name}: ${function}:${line}\n")
        endif()
    endforeach()
endforeach()

if(checked EQUAL 0)
    message(FATAL_ERROR "none of the kernel objects was given")
endif()
if(report)
    message(FATAL_ERROR "vector registers moved to or from the stack:\n${report}")
endif()
message(STATUS "${checked} kernel objects keep their vectors in registers")
