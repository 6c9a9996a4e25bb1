; PATCH.PAT: title screen patches for the demo cartridge
; Each directive line below is replaced by a listing of the file it names.
;
; Skip the copy-protection check (three NOPs)
%patch $0812 $EA $EA $EA
;
; New title logo: the letters P A T C H, eight rows of eight pixels each
%patch $C000 $7C $66 $66 $7C $60 $60 $60 $00 $18 $3C $66 $66 $7E $66 $66 $00
             $7E $18 $18 $18 $18 $18 $18 $00 $3C $66 $60 $60 $60 $66 $3C $00
             $66 $66 $66 $7E $66 $66 $66 $00
; Colour table for the logo rows
%patch $C400 $00 $0B $0C $0F $01 $0F $0C $0B $02 $0A $07 $0D $03 $0E $06 $09
            
; Start message, ended by a zero byte
%patch $C800 $50 $52 $45 $53 $53 $20 $46 $49 $52 $45 $20 $54 $4F $20 $53 $54
             $41 $52 $54 $00
; end of patches
