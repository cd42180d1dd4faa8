; FFT: inner loop kept in assembler.
    .section SEG_MOD_FAST_CODE
    .global _Fft_radix4
_Fft_radix4:
    rts
