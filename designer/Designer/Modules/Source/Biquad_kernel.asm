; Biquad: inner loop kept in assembler.
    .section SEG_MOD_FAST_CODE
    .global _Biquad_kernel
_Biquad_kernel:
    rts
