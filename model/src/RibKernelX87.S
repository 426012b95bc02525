# Segment induction over the ribs of one chained frame, in x87 80-bit
# arithmetic, with every input read as an exact pair of doubles (hi + lo) so
# that no 80-bit load from memory is needed, and with the partial results
# kept on the register stack. Each operation is the one of the C++ formula,
# with the same operands in the same order, so the results are the same bits.
#
# Layouts (bytes):
#   pair    : hi (double) at 0, lo (double) at 8; the value is hi + lo exactly
#   vertex  : x, y, z pairs at 0, 16, 32 (48 bytes)
#   rib     : r0.x, r0.y, r0.z, |r0|^2 pairs at 0, 16, 32, 48 (64 bytes)
#   consts  : the small-cross threshold at 0, 4 pi at 16

        .macro LD off, base
        fldl    \off(\base)
        faddl   \off+8(\base)
        .endm

# With [r1z r1y r1x ...] on the stack: c = (r0 at offA) st(stA) - (r0 at offB)
# st(stB), each position counted when its product is taken (just after its
# load); jumps to .Ls_full unless |c| is below the threshold. Leaves the
# stack as it was.
        .macro CROSS_SMALL offA, stA, offB, stB
        LD      \offA, %rdi
        fmul    %st(\stA), %st
        LD      \offB, %rdi
        fmul    %st(\stB), %st
        fsubrp  %st, %st(1)
        fabs
        LD      0, %r8
        fcomip  %st(1), %st             # threshold > |c| ?
        fstp    %st(0)
        jbe     .Ls_full                # no, or unordered
        .endm

# void tarvelon_rib_scales(const rib* ribs, const vertex* verts, long n,
#                          const vertex* p, const pair* consts,
#                          long double carry[4], long double* scale,
#                          unsigned char* skip)
# carry: |p - verts[0]| and the vector p - verts[0] (x, y, z) on entry; the
# same for verts[n] on exit. The vector p - b of one rib is the p - a of the
# next, so it stays on the register stack from rib to rib.
# For each rib k: skip[k] = 1 when all components of r0 x (p - a) are below
# the threshold; otherwise scale[k] = ((t2 + t1) / 4 pi) / d.
        .text
        .globl  tarvelon_rib_scales
        .type   tarvelon_rib_scales, @function
tarvelon_rib_scales:
        movq    8(%rsp), %r10           # scale
        movq    16(%rsp), %r11          # skip
        fldt    (%r9)
        fldt    16(%r9)
        fldt    32(%r9)
        fldt    48(%r9)                 # [r1z r1y r1x L1]
        testq   %rdx, %rdx
        jle     .Ls_done
.Ls_loop:
        # The rib adds nothing when every component of r0 x r1 is below the
        # threshold; the first one that is not (or is not a number) ends the test.
        CROSS_SMALL 16, 1, 32, 3        # cx = r0y r1z - r0z r1y
        CROSS_SMALL 32, 3, 0, 2         # cy = r0z r1x - r0x r1z
        CROSS_SMALL 0, 2, 16, 4         # cz = r0x r1y - r0y r1x
        # The rib adds nothing; only p - b and its length go on.
        fstp    %st(0)
        fstp    %st(0)
        fstp    %st(0)
        fstp    %st(0)                  # []
        LD      48, %rsi
        LD      0, %rcx
        fsubp   %st, %st(1)             # [r2x]
        fld     %st(0)
        fmul    %st(0), %st             # [Q1 r2x]
        LD      64, %rsi
        LD      16, %rcx
        fsubp   %st, %st(1)             # [r2y Q1 r2x]
        fld     %st(0)
        fmul    %st(0), %st
        faddp   %st, %st(2)             # [r2y Q12 r2x]
        LD      80, %rsi
        LD      32, %rcx
        fsubp   %st, %st(1)             # [r2z r2y Q12 r2x]
        fld     %st(0)
        fmul    %st(0), %st
        faddp   %st, %st(3)             # [r2z r2y sq2 r2x]
        fxch    %st(2)
        fsqrt                           # [len2 r2y r2z r2x]
        fxch    %st(3)                  # [r2x r2y r2z len2]
        fxch    %st(2)                  # [r2z r2y r2x len2]
        movb    $1, (%r11)
        jmp     .Ls_next
.Ls_full:
        # sq1 = (r1x^2 + r1y^2) + r1z^2, A = |r0|^2 sq1
        fld     %st(2)
        fmul    %st(0), %st
        fld     %st(2)
        fmul    %st(0), %st
        faddp   %st, %st(1)
        fld     %st(1)
        fmul    %st(0), %st
        faddp   %st, %st(1)             # [sq1 r1z r1y r1x L1]
        LD      48, %rdi
        fmulp   %st, %st(1)             # [A r1z r1y r1x L1]
        # dot01 = (r0x r1x + r0y r1y) + r0z r1z
        LD      0, %rdi
        fmulp   %st, %st(4)             # [A r1z r1y D1 L1]
        LD      16, %rdi
        fmulp   %st, %st(3)             # [A r1z D2 D1 L1]
        LD      32, %rdi
        fmulp   %st, %st(2)             # [A D3 D2 D1 L1]
        fxch    %st(3)                  # [D1 D3 D2 A L1]
        faddp   %st, %st(2)             # [D3 D12 A L1]
        faddp   %st, %st(1)             # [dot01 A L1]
        # d = A - dot01^2, t2 = dot01 / L1
        fld     %st(0)
        fmul    %st(0), %st
        fsubrp  %st, %st(2)             # [dot01 d L1]
        fdiv    %st(2), %st
        fstp    %st(2)                  # [d t2]
        # r2 = p - b, its squared length and r0 . r2
        LD      48, %rsi
        LD      0, %rcx
        fsubp   %st, %st(1)             # [r2x d t2]
        fld     %st(0)
        fmul    %st(0), %st             # [Q1 r2x d t2]
        LD      0, %rdi
        fmul    %st(2), %st             # [E1 Q1 r2x d t2]
        LD      64, %rsi
        LD      16, %rcx
        fsubp   %st, %st(1)             # [r2y E1 Q1 r2x d t2]
        fld     %st(0)
        fmul    %st(0), %st
        faddp   %st, %st(3)             # [r2y E1 Q12 r2x d t2]
        LD      16, %rdi
        fmul    %st(1), %st
        faddp   %st, %st(2)             # [r2y E12 Q12 r2x d t2]
        LD      80, %rsi
        LD      32, %rcx
        fsubp   %st, %st(1)             # [r2z r2y E12 Q12 r2x d t2]
        fld     %st(0)
        fmul    %st(0), %st
        faddp   %st, %st(4)             # [r2z r2y E12 sq2 r2x d t2]
        LD      32, %rdi
        fmul    %st(1), %st
        faddp   %st, %st(3)             # [r2z r2y e sq2 r2x d t2]
        # t1 = -e / |r2|
        fxch    %st(3)
        fsqrt                           # [len2 r2y e r2z r2x d t2]
        fld     %st(2)
        fchs
        fdiv    %st(1), %st
        fstp    %st(3)                  # [len2 r2y t1 r2z r2x d t2]
        # k = (t2 + t1) / 4 pi, scale = k / d
        fxch    %st(2)
        faddp   %st, %st(6)             # [r2y len2 r2z r2x d s]
        LD      16, %r8
        fdivrp  %st, %st(6)             # [r2y len2 r2z r2x d k]
        fld     %st(5)
        fdiv    %st(5), %st
        fstpt   (%r10)                  # [r2y len2 r2z r2x d k]
        fxch    %st(3)                  # [r2x len2 r2z r2y d k]
        fstp    %st(4)                  # [len2 r2z r2y r2x k]
        fstp    %st(4)                  # [r2z r2y r2x len2]
        movb    $0, (%r11)
.Ls_next:
        addq    $64, %rdi
        addq    $48, %rsi
        addq    $16, %r10
        addq    $1, %r11
        subq    $1, %rdx
        jnz     .Ls_loop
.Ls_done:
        fstpt   48(%r9)
        fstpt   32(%r9)
        fstpt   16(%r9)
        fstpt   (%r9)
        ret
        .size   tarvelon_rib_scales, .-tarvelon_rib_scales

# void tarvelon_rib_sum(const rib* ribs, const vertex* verts, long n,
#                       const vertex* p, const long double* scale,
#                       const unsigned char* skip, long double v[3])
# v = v + (r0 x (p - a)) scale, component by component and rib by rib; a
# skipped rib adds +0.
        .globl  tarvelon_rib_sum
        .type   tarvelon_rib_sum, @function
tarvelon_rib_sum:
        movq    8(%rsp), %r10           # v
        fldt    32(%r10)
        fldt    16(%r10)
        fldt    (%r10)                  # [vx vy vz]
        testq   %rdx, %rdx
        jle     .Lm_done
.Lm_loop:
        cmpb    $0, (%r9)
        jne     .Lm_skip
        fldt    (%r8)                   # [s vx vy vz]
        LD      32, %rsi
        LD      32, %rcx
        fsubp   %st, %st(1)             # [r1z s ...]
        LD      16, %rsi
        LD      16, %rcx
        fsubp   %st, %st(1)             # [r1y r1z s vx vy vz]
        LD      16, %rdi
        fmul    %st(2), %st             # P1 = r0y r1z
        LD      32, %rdi
        fmul    %st(2), %st             # P2 = r0z r1y
        fsubrp  %st, %st(1)             # [cx r1y r1z s vx vy vz]
        fmul    %st(3), %st
        faddp   %st, %st(4)             # [r1y r1z s vx vy vz]
        LD      0, %rdi
        fmulp   %st, %st(1)             # [P5 r1z s ...]
        LD      0, %rdi
        fmulp   %st, %st(2)             # [P5 P4 s vx vy vz]
        LD      0, %rsi
        LD      0, %rcx
        fsubp   %st, %st(1)             # [r1x P5 P4 s vx vy vz]
        LD      32, %rdi
        fmul    %st(1), %st             # [P3 r1x P5 P4 s vx vy vz]
        fsub    %st(3), %st             # cy = P3 - P4
        fmul    %st(4), %st
        faddp   %st, %st(6)             # [r1x P5 P4 s vx vy vz]
        LD      16, %rdi
        fmulp   %st, %st(1)             # [P6 P5 P4 s vx vy vz]
        fsubrp  %st, %st(1)             # [cz P4 s vx vy vz]
        fmul    %st(2), %st
        faddp   %st, %st(5)             # [P4 s vx vy vz]
        fstp    %st(0)
        fstp    %st(0)                  # [vx vy vz]
        jmp     .Lm_next
.Lm_skip:
        fldz
        fadd    %st, %st(1)
        fadd    %st, %st(2)
        fadd    %st, %st(3)
        fstp    %st(0)
.Lm_next:
        addq    $64, %rdi
        addq    $48, %rsi
        addq    $16, %r8
        addq    $1, %r9
        subq    $1, %rdx
        jnz     .Lm_loop
.Lm_done:
        fstpt   (%r10)
        fstpt   16(%r10)
        fstpt   32(%r10)
        ret
        .size   tarvelon_rib_sum, .-tarvelon_rib_sum

        .section .note.GNU-stack,"",@progbits
