REM testkit: the test-only extension library (build/test-opx/testkit.opx).

CONST KUidOpxTestkit& = &1000AB00
CONST KOpxTestkitVersion% = $100

DECLARE OPX TESTKIT, KUidOpxTestkit&, KOpxTestkitVersion%
  TkAddWords%:(a%, b%) : 1
  TkAddLongs&:(a&, b&) : 2
  TkMulAdd:(a, b, c, d) : 3
  TkConcat$:(a$, b$) : 4
  TkLength%:(s$) : 5
  TkStoreRefs:(BYREF w%, BYREF l&, BYREF f) : 6
  TkWriteText:(addr&, text$, capacity%) : 7
  TkReadLong&:(addr&) : 8
  TkFillLongs:(addr&, count%, value&) : 9
  TkLeave:(code&) : 10
  TkOutOfMemory: : 11
  TkInfo:(title$, text$) : 12
  TkBitmapSize&:(id%) : 13
  TkCallCount&: : 14
  TkThrowStandard:(kind%) : 15
  TkBitmapMode%:(id%) : 16
END DECLARE
