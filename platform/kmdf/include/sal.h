/* Source annotations: documentation for the reader, nothing for the compiler. */
#pragma once
#define _In_
#define _In_opt_
#define _Out_
#define _Out_opt_
#define _Inout_
#define _Inout_opt_
/* The arguments vanish with the macro, so they are not evaluated and may name parameters that come
   later in the list. */
#define _In_reads_(n)
#define _In_reads_bytes_(n)
#define _Out_writes_(n)
#define _Out_writes_bytes_(n)
#define _Out_writes_bytes_to_(n, m)
#define _Use_decl_annotations_
#define _IRQL_requires_(level)
#define _IRQL_requires_max_(level)
#define _Must_inspect_result_
#define _Function_class_(name)
#define IN
#define OUT
#define OPTIONAL
#define INIT_CODE
#define NTAPI
/* Expands to nothing; callbacks need their own prototypes where one is required. */
#define EVT_WDF_DECLARE(x)
